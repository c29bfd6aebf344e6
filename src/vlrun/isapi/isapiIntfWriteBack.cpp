// Every way of handing a response to IIS.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucSystem.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Waits.h"
#include "services/vlEscape.h"
#include "vlrun/isapi/isapiIntf.h"

namespace vlrun::isapi {
namespace {

using platform::Concat;
using platform::Format;
using platform::Utf16;
using platform::Utf8;
using platform::isapi::HseRequest;

constexpr size_t kWritePiece = 16384;
constexpr int32_t kUnreadableSubError = 23;

// The server's own redirect wants more than this.
constexpr size_t kLongestUnfitURL = 4;

uint32_t LengthOf(std::string_view bytes) { return static_cast<uint32_t>(bytes.size()); }

// Starts the response. When the server refuses, `answer` is open again.
bool Respond(Answer& answer, HseRequest request, void* data, uint32_t size = 0) {
  const bool accepted = CallServer(answer.BeforeWriteBack(), request, data, size);
  if (!accepted) answer.Refused();
  return accepted;
}

std::string WithoutLineEnd(std::string status) {
  if (status.ends_with("\r\n")) status.resize(status.size() - 2);
  return status;
}

// The status as the server takes it with a head: never empty, with a text, and without a line end.
std::string HeadStatus(std::string status) {
  if (status.empty()) {
    status = StatusLine(kStatusOk);
  } else if (status.find(' ') == status.npos) {
    status += " OK";
    brask::LogError(u"Force: send status code plus space text; " + Utf16(status));
  }
  return WithoutLineEnd(std::move(status));
}

// `headers` go out as they are, so they must end with an empty line.
bool SendResponseHeaderEx(Answer& answer, std::string status, const std::string& headers) {
  status = HeadStatus(std::move(status));
  platform::isapi::HSE_SEND_HEADER_EX_INFO info{
      .pszStatus = status.c_str(),
      .pszHeader = headers.empty() ? nullptr : headers.c_str(),
      .cchStatus = LengthOf(status),
      .cchHeader = LengthOf(headers),
      .fKeepConn = ~platform::isapi::kFalse};
  if (Respond(answer, HseRequest::SendResponseHeaderEx, &info)) return true;
  const uint32_t code = platform::SystemErrorCode();
  const std::u16string reason = brask::LastErrorText();
  brask::RollAndLogError(Concat(code, u'·', reason));
  return false;
}

void SendCustomErrorStatus(Answer& answer, const std::string& status, uint16_t subError) {
  // Not asynchronous, as there is no completion routine for it.
  platform::isapi::HSE_CUSTOM_ERROR_INFO info{status.c_str(), subError, platform::isapi::kFalse};
  if (!Respond(answer, HseRequest::SendCustomError, &info)) {
    SendResponseHeaderEx(answer, status, std::string(kNoContentHeaders));
  }
}

// All that must live until the server has sent a file. The members go in reverse order: the file
// is closed, and it and the others that the response is done with go, the request ends, and only
// then may the runner shut down.
struct Transmission {
  WorkCount::Token outstanding;
  Answer answer;
  SpentFiles spent;  // with the file that is sent
  std::string status;
  std::string head;
  uint32_t offset = 0;  // of the first byte to send
  // Whether the server sends the status and the head before the file. If not, they are out
  // already, or there are none.
  bool withHead = true;
};

void LogCompletionError(uint32_t error) noexcept {
  try {
    brask::LogError(Format(u"E1443 %d", error));
  } catch (const std::bad_alloc&) {
    // Nothing may leave a completion routine, and without memory there is no logging either.
  }
}

void TransmitFileDone(ControlBlock* /*block*/, void* context, uint32_t /*bytes*/,
                      uint32_t error) noexcept {
  const std::unique_ptr<Transmission> transmission(static_cast<Transmission*>(context));
  if (error != 0) LogCompletionError(error);
}

// A body on its way to the client, one piece at a time, so that no thread waits for the client.
// The server allows one write at a time, and the completion of each starts the next. The last
// ends the request.
struct Writing {
  WorkCount::Token outstanding;
  Answer answer;
  std::u16string_view className;
  std::string body;
  size_t sent = 0;
  std::unique_ptr<PiecedContent> more;  // of the body, after `body`
};

void LogWriteError(std::u16string_view className, uint32_t code) noexcept {
  try {
    brask::LogError(Format(u"%s%s%s! %d: %s", className, u'·', u"WriteBuffer", code,
                           platform::SystemErrorText(code)));
  } catch (const std::bad_alloc&) {
    // As above.
  }
}

// A write whose completion the server may run on this very thread before WriteClient returns.
// Such a completion hands the next piece back to the call, so that a chain of writes takes the
// same stack for each piece, however long the body is.
struct CallOnThisThread {
  const Writing* writing;
  uint32_t thread;
  bool nextPieceDue = false;
  CallOnThisThread* next = nullptr;
};

// The writes under way, which a completion looks among for its own. A list rather than anything
// kept for each thread, as the threads are the server's: they outlive the library, and what it
// kept for them would stay in its heap once it is unloaded. Safe on any thread.
class CallsUnderWay {
 public:
  void Enter(CallOnThisThread& call) {
    const std::lock_guard lock(fLock);
    call.next = std::exchange(fFirst, &call);
  }

  void Leave(const CallOnThisThread& call) {
    const std::lock_guard lock(fLock);
    CallOnThisThread** link = &fFirst;
    while (*link != &call) link = &(*link)->next;
    *link = call.next;
  }

  // Whether the call that wrote the piece of `writing` that is done is still under way on this
  // thread. If so, it owns the writing again, and writes the next piece.
  bool HandBack(const Writing& writing) {
    const uint32_t thread = platform::CurrentThreadId();
    const std::lock_guard lock(fLock);
    for (CallOnThisThread* call = fFirst; call != nullptr; call = call->next) {
      if (call->writing != &writing || call->thread != thread) continue;
      call->nextPieceDue = true;
      return true;
    }
    return false;
  }

 private:
  platform::Lock fLock;
  CallOnThisThread* fFirst = nullptr;
};
constinit CallsUnderWay gCallsUnderWay;

// Whether the server has taken the next piece. If it has, the piece's completion owns `writing`.
bool WriteNextPiece(Writing& writing) {
  ControlBlock& block = writing.answer.Block();
  const std::string_view piece = std::string_view(writing.body).substr(writing.sent, kWritePiece);
  uint32_t size = LengthOf(piece);
  if (block.WriteClient(block.ConnID, piece.data(), &size, platform::isapi::kHseIoAsync)) {
    return true;
  }
  LogWriteError(writing.className, platform::SystemErrorCode());
  return false;
}

// Writes pieces until one is under way on another thread, or the last one is done, or one fails.
void WritePieces(std::unique_ptr<Writing> writing) {
  for (;;) {
    CallOnThisThread call{writing.get(), platform::CurrentThreadId()};
    gCallsUnderWay.Enter(call);
    Writing* const started = writing.release();
    const bool taken = WriteNextPiece(*started);
    gCallsUnderWay.Leave(call);
    // Without a completion to come, the request ends here.
    if (!taken) return writing.reset(started);
    if (!call.nextPieceDue) return;
    writing.reset(started);
  }
}

// Whether there is more of the body: takes the next piece of a body that is made as it goes out.
// A piece that cannot be made ends the body.
bool TakeNextPiece(Writing& writing) noexcept {
  if (writing.sent < writing.body.size()) return true;
  if (!writing.more) return false;
  try {
    writing.body = writing.more->NextPiece();
    writing.sent = 0;
    return !writing.body.empty();
  } catch (const std::exception& error) {
    try {
      brask::LogMethodException(writing.className, u"WriteBackPieces", error);
    } catch (const std::bad_alloc&) {
      // As above.
    }
    return false;
  }
}

void WritingDone(ControlBlock* /*block*/, void* context, uint32_t bytes, uint32_t error) noexcept {
  std::unique_ptr<Writing> writing(static_cast<Writing*>(context));
  if (error != 0) return LogWriteError(writing->className, error);
  // A piece that the server took none of would come back for ever.
  if (bytes == 0) return LogWriteError(writing->className, platform::isapi::kErrorInvalidParameter);
  writing->sent += bytes;
  if (!TakeNextPiece(*writing)) return;
  if (gCallsUnderWay.HandBack(*writing)) {
    static_cast<void>(writing.release());
    return;
  }
  WritePieces(std::move(writing));
}

// Hands the body to the server, and the end of the request to the last piece's completion.
void Write(std::unique_ptr<Writing> writing) {
  ControlBlock& block = writing->answer.Block();
  writing->answer.AfterWriteBack();
  uint32_t noSize = 0;
  if (!block.ServerSupportFunction(block.ConnID, HseRequest::IoCompletion,
                                   reinterpret_cast<void*>(&WritingDone), &noSize,
                                   reinterpret_cast<uint32_t*>(writing.get()))) {
    return LogWriteError(writing->className, platform::SystemErrorCode());
  }
  // From here on it is the completion routine's, which may run before the call returns.
  WritePieces(std::move(writing));
}

void Transmit(std::unique_ptr<Transmission> transmission) {
  const bool withHead = transmission->withHead;
  platform::isapi::HSE_TF_INFO info{
      .pfnHseIO = TransmitFileDone,
      .pContext = transmission.get(),
      .hFile = transmission->spent.sent->Handle(),
      .pszStatusCode = withHead ? transmission->status.c_str() : nullptr,
      .Offset = transmission->offset,
      .pHead = withHead ? transmission->head.c_str() : nullptr,
      .HeadLength = withHead ? LengthOf(transmission->head) : 0,
      .dwFlags = platform::isapi::kHseIoAsync |
                 (withHead ? platform::isapi::kHseIoSendHeaders : uint32_t{0})};
  Answer& answer = transmission->answer;
  ControlBlock& block = answer.IsOpen() ? answer.BeforeWriteBack() : answer.Block();
  answer.AfterWriteBack();

  // From here on it is the completion routine's, which may run before the call returns.
  Transmission* started = transmission.release();
  if (!CallServer(block, HseRequest::TransmitFile, &info)) {
    transmission.reset(started);
    // Once the head is out, the response can only end, as when a write fails.
    if (withHead) transmission->answer.Refused();
  }
}

// Sends the head, unless there is no status. Whether content may follow; if not, the request has
// ended.
bool BeginWriting(Answer& answer, std::string_view status, std::string_view headers) {
  if (status.empty()) {
    answer.BeforeWriteBack();
  } else if (!SendResponseHeaderEx(answer, PerfectHttpStatus(status), std::string(headers))) {
    answer.End();
    return false;
  }
  return true;
}

}  // namespace

std::string RemoveContentLength(std::string_view prologue) {
  const size_t begin = prologue.find("Content-Length");
  std::string kept(prologue.substr(0, begin));
  const size_t end = prologue.find("\r\n", begin);
  if (end != prologue.npos) kept += prologue.substr(end + 2);
  return kept;
}

void SendStartingOrBusy(Answer& answer, Unavailable why) {
  const std::string status = why == Unavailable::Starting ? "500 VLStarting" : "500 VLBusy";
  brask::LogError(Utf16(status));
  SendCustomErrorStatus(answer, status, static_cast<uint16_t>(why));
}

void TVelmorRunnerISAPI::WriteBack(Answer& answer, std::string_view status,
                                   std::string_view headers, std::string_view content) {
  if (!BeginWriting(answer, status, headers)) return;
  if (content.empty() || answer.Job().IsHeadRequest()) return answer.End();
  Write(std::make_unique<Writing>(
      Writing{fTransmissions.Enter(), std::move(answer), fClassName, std::string(content)}));
}

void TVelmorRunnerISAPI::WriteBackPieces(Answer& answer, std::string_view status,
                                         std::string_view headers,
                                         std::unique_ptr<PiecedContent> content) {
  if (!BeginWriting(answer, status, headers)) return;
  if (answer.Job().IsHeadRequest()) return answer.End();
  auto writing = std::make_unique<Writing>(Writing{.outstanding = fTransmissions.Enter(),
                                                   .answer = std::move(answer),
                                                   .className = fClassName,
                                                   .more = std::move(content)});
  if (TakeNextPiece(*writing)) Write(std::move(writing));
}

bool TVelmorRunnerISAPI::WriteBackFile(Answer& answer, const FileResponse& response) {
  auto file = platform::OutgoingFile::Open(response.file, response.deleteAfter);
  if (!file) return false;
  SpentFiles spent(std::move(file), response.file, response.source);
  const bool head = answer.Job().IsHeadRequest();
  // A file of its mark alone has nothing past the offset to transmit.
  const bool empty = response.offset != 0 &&
                     platform::SizeOfHandle(spent.sent->Handle()).value_or(0) <= response.offset;
  if (head || empty) {
    { const SpentFiles done = std::move(spent); }
    WriteBack(answer, response.status,
              head && !response.headKeepsLength ? RemoveContentLength(response.head)
                                                : std::string(response.head),
              {});
    return true;
  }

  auto transmission = std::make_unique<Transmission>(
      Transmission{.outstanding = fTransmissions.Enter(),
                   .answer = std::move(answer),
                   .spent = std::move(spent),
                   .head = std::string(response.head),
                   .offset = response.offset,
                   .withHead = !response.status.empty() && !response.head.empty()});
  if (transmission->withHead) {
    transmission->status = HeadStatus(PerfectHttpStatus(response.status));
  } else if (!response.status.empty() &&
             // A head of the status alone goes as WriteBack sends it: the server would make one up.
             !SendResponseHeaderEx(transmission->answer, PerfectHttpStatus(response.status), {})) {
    return true;
  }
  Transmit(std::move(transmission));
  return true;
}

void TVelmorRunnerISAPI::Redirect(Answer& answer, std::string_view url) {
  std::string location = Utf8(services::EscapeLineBreaks(Utf16(url)));
  if (location.empty()) {
    brask::LogError(u"Redirect: the URL is empty");
  } else if (UseServerRedirect && url.size() > kLongestUnfitURL) {
    Respond(answer, HseRequest::SendUrlRedirectResp, location.data(), LengthOf(location));
  } else {
    WriteBack(answer, StatusLine(kStatusMoved),
              "LOCATION: " + location + "\r\nContent-Length: 3\r\nContent-Type: text/html\r\n\r\n",
              ".\r\n");
  }
  answer.End();
}

void TVelmorRunnerISAPI::SendCustomError(Answer& answer, int32_t code, uint16_t subError,
                                         std::u16string_view text) {
  SendCustomErrorStatus(answer, Utf8(Format(u"%d %s", code, text)), subError);
}

void TVelmorRunnerISAPI::SendCustomErrorSubstatus(Answer& answer, std::string_view status,
                                                  std::string_view subErrorText) {
  const int32_t subError = platform::ParseInt(subErrorText).value_or(kUnreadableSubError);
  SendCustomErrorStatus(answer, std::string(status), static_cast<uint16_t>(subError));
}

}  // namespace vlrun::isapi
