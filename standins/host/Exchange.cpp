#include "host/Exchange.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/Variables.h"
#include "platform/Error.h"
#include "platform/File.h"

namespace vlhost {
namespace {

namespace isapi = platform::isapi;

constexpr uint32_t kIisVersion = 10 << 16;
constexpr std::string_view kDefaultStatus = "200 OK";

// The request that this thread's HttpExtensionProc serves. Its dozens of variables are read without
// the ledgers' locks, which would slow a load test and order its threads in TSan's eyes.
thread_local Exchange* tServing = nullptr;

std::string_view TextAt(const void* bytes, size_t count) {
  return bytes ? std::string_view(static_cast<const char*>(bytes), count) : std::string_view();
}

}  // namespace

struct Exchange::ControlBlock {
  std::string method;
  std::string query;
  std::string pathInfo;
  std::string pathTranslated;
  std::string contentType;
  std::vector<uint8_t> preloaded;  // of the exact size, so that ASan sees a read beyond it
  isapi::EXTENSION_CONTROL_BLOCK ecb;
};

// Reads the file only as the client takes it.
class Exchange::FileTransmission final : public Transmission {
 public:
  FileTransmission(std::shared_ptr<Exchange> exchange, const isapi::HSE_TF_INFO& info,
                   std::string_view lead, uint64_t length)
      : fExchange(std::move(exchange)),
        fInfo(info),
        fLead(lead),
        fLength(length),
        fTail(TextAt(info.pTail, info.TailLength)) {}

  uint64_t Size() const { return fLead.size() + fLength + fTail.size(); }

  // For HEAD: the bytes count as sent.
  void Skip() {
    fSent = Size();
    fLead.clear();
    fLength = 0;
    fTail.clear();
  }

  std::string_view Next() override {
    if (!fLead.empty()) {
      fPiece = std::exchange(fLead, {});
    } else if (fRead < fLength) {
      ReadPiece();
    } else {
      fPiece = std::exchange(fTail, {});
    }
    fSent += fPiece.size();
    return fPiece;
  }

  void Complete(bool delivered) override {
    const Error error = !delivered        ? isapi::kErrorConnectionReset
                        : fRead < fLength ? isapi::kErrorInvalidParameter
                                          : kNoError;
    fExchange->Complete(fInfo.pfnHseIO, fInfo.pContext, fSent, error);
  }

 private:
  static constexpr uint64_t kPieceSize = 65536;

  void ReadPiece() {
    fPiece.resize(std::min(fLength - fRead, kPieceSize));
    const auto count =
        platform::ReadHandleAt(fInfo.hFile, fInfo.Offset + fRead, fPiece.data(), fPiece.size());
    fPiece.resize(count.value_or(0));
    fRead += fPiece.size();
    if (count) return;
    const Lock lock(fExchange->fLock);
    fExchange->Refuse(Fault::BadArgument);
  }

  const std::shared_ptr<Exchange> fExchange;
  const isapi::HSE_TF_INFO fInfo;  // its texts are gone once the call has returned
  std::string fLead;
  uint64_t fLength;
  std::string fTail;
  std::string fPiece;
  uint64_t fRead = 0;
  uint64_t fSent = 0;
};

// The bytes of an asynchronous WriteClient, which the extension must keep until the completion.
class Exchange::BufferTransmission final : public Transmission {
 public:
  BufferTransmission(std::shared_ptr<Exchange> exchange, std::string_view bytes,
                     isapi::IoCompletion routine, void* context)
      : fExchange(std::move(exchange)), fBytes(bytes), fRoutine(routine), fContext(context) {}

  // For HEAD: the bytes count as sent.
  void Skip() { fSent = std::exchange(fBytes, {}).size(); }

  std::string_view Next() override {
    fSent += fBytes.size();
    return std::exchange(fBytes, {});
  }

  void Complete(bool delivered) override {
    fExchange->Complete(fRoutine, fContext, fSent,
                        delivered ? kNoError : isapi::kErrorConnectionReset);
  }

 private:
  const std::shared_ptr<Exchange> fExchange;
  std::string_view fBytes;
  const isapi::IoCompletion fRoutine;
  void* const fContext;
  uint64_t fSent = 0;
};

template <auto callback, typename... Arguments>
isapi::Bool Exchange::Dispatch(Ledger::Id id, Arguments... arguments) {
  Error error = isapi::kErrorInvalidParameter;
  if (const auto self =
          tServing && tServing->fId == id ? tServing->shared_from_this() : Ledger::Find(id)) {
    Lock lock(self->fLock);
    error = self->fEndStatus ? self->Refuse(Fault::UsedAfterEnd)
                             : (*self.*callback)(lock, arguments...);
    self->FinishIfOver(lock);
  }
  if (error == kNoError) return isapi::kTrue;
  platform::SetSystemErrorCode(error);
  return isapi::kFalse;
}

Exchange::Exchange(Ledger& ledger, Request request, std::shared_ptr<Client> client)
    : fLedger(ledger),
      fRequest(std::move(request)),
      fTarget(SplitTarget(fRequest.target)),
      fBlock(std::make_unique<ControlBlock>()),
      fClient(std::move(client)) {
  const std::string preloaded = std::move(fRequest.body);
  fOutcome.bodyBytesRead = preloaded.size();

  ControlBlock& block = *fBlock;
  block.method = fRequest.method;
  block.query = fTarget.query;
  block.pathInfo = fTarget.pathInfo;
  block.pathTranslated = TranslatedPath(fTarget);
  block.contentType = FindHeader(fRequest.headers, "Content-Type").value_or("");
  block.preloaded.assign(preloaded.begin(), preloaded.end());
  block.ecb = {
      .cbSize = sizeof(block.ecb),
      .dwVersion = kIisVersion,
      .ConnID = fId,
      .dwHttpStatusCode = 200,
      .lpszMethod = block.method.data(),
      .lpszQueryString = block.query.data(),
      .lpszPathInfo = block.pathInfo.data(),
      .lpszPathTranslated = block.pathTranslated.data(),
      .cbTotalBytes = TotalBytes(fRequest),
      .cbAvailable = static_cast<uint32_t>(block.preloaded.size()),
      .lpbData = block.preloaded.data(),
      .lpszContentType = block.contentType.data(),
      .GetServerVariable = Dispatch<&Exchange::GetServerVariable>,
      .WriteClient = Dispatch<&Exchange::WriteClient>,
      .ReadClient = Dispatch<&Exchange::ReadClient>,
      .ServerSupportFunction = Dispatch<&Exchange::ServerSupportFunction>,
  };
}

Exchange::~Exchange() = default;

void Exchange::Run(isapi::HttpExtensionProcProc httpExtensionProc) {
  fLedger.Open(fId, shared_from_this());
  std::optional<HseStatus> status;
  tServing = this;
  try {
    status = httpExtensionProc(&fBlock->ecb);
  } catch (...) {
    status.reset();
  }
  tServing = nullptr;

  Lock lock(fLock);
  if (!status) Refuse(Fault::EscapedException);
  Returned(status.value_or(HseStatus::Error));
  FinishIfOver(lock);
}

void Exchange::Returned(HseStatus status) {
  fReturned = true;
  fOutcome.returned = status;
  if (status == HseStatus::Pending) return;
  if (status < HseStatus::Success || status > HseStatus::Error) {
    Refuse(Fault::UnknownStatus);
    status = HseStatus::Error;
  }
  if (fEndStatus) {
    Refuse(Fault::EndedTwice);
  } else {
    End(status);
  }
}

void Exchange::Abandon() {
  Lock lock(fLock);
  if (!fReturned || fEndStatus) return;
  Refuse(Fault::NeverEnded);
  End(HseStatus::Error);
  FinishIfOver(lock);
}

Exchange::Error Exchange::GetServerVariable(Lock&, const char* name, void* buffer, uint32_t* size) {
  if (!name || !size || (!buffer && *size > 0)) return Refuse(Fault::BadArgument);
  if (const Error error = PlannedFailure(Callback::GetServerVariable)) return error;
  const auto value = ServerVariable(fRequest, fTarget, name);
  if (!value) return isapi::kErrorInvalidIndex;

  const auto needed = static_cast<uint32_t>(value->size() + 1);
  if (std::exchange(*size, needed) < needed || !buffer) return isapi::kErrorInsufficientBuffer;
  std::memcpy(buffer, value->c_str(), needed);
  return kNoError;
}

Exchange::Error Exchange::ReadClient(Lock& lock, void* buffer, uint32_t* size) {
  if (!buffer || !size) return Refuse(Fault::BadArgument);
  if (fBusy) return Refuse(Fault::OverlappingCalls);
  if (const Error error = PlannedFailure(Callback::ReadClient)) return error;
  if (*size == 0) return kNoError;

  fBusy = true;
  lock.unlock();
  const auto count = fClient->Read(static_cast<char*>(buffer), *size);
  lock.lock();
  fBusy = false;

  *size = static_cast<uint32_t>(count.value_or(0));
  fOutcome.bodyBytesRead += *size;
  return count ? kNoError : isapi::kErrorConnectionReset;
}

Exchange::Error Exchange::WriteClient(Lock& lock, const void* buffer, uint32_t* size,
                                      uint32_t flags) {
  if (!buffer || !size) return Refuse(Fault::BadArgument);
  if (flags & isapi::kHseIoAsync) return WriteClientAsync(lock, buffer, *size);
  if (const Error error = AdmitOutput(Callback::WriteClient, false)) return error;
  BeginBody();
  fOutcome.bytesWritten += *size;
  fOutcome.writeCalls += 1;
  fOutcome.largestWrite = std::max<size_t>(fOutcome.largestWrite, *size);
  if (!SendsBody()) return kNoError;

  fBusy = true;
  lock.unlock();
  const bool delivered = fClient->Write(TextAt(buffer, *size));
  lock.lock();
  fBusy = false;
  return delivered ? kNoError : isapi::kErrorConnectionReset;
}

Exchange::Error Exchange::WriteClientAsync(Lock& lock, const void* buffer, uint32_t size) {
  if (!fIoCompletion) return Refuse(Fault::NoCompletionRoutine);
  if (const Error error = AdmitOutput(Callback::WriteClient, false)) return error;
  BeginBody();
  fOutcome.writeCalls += 1;
  fOutcome.largestWrite = std::max<size_t>(fOutcome.largestWrite, size);
  auto transmission = std::make_shared<BufferTransmission>(shared_from_this(), TextAt(buffer, size),
                                                           fIoCompletion, fIoContext);
  if (!SendsBody()) transmission->Skip();
  StartTransmission(lock, std::move(transmission));
  return kNoError;
}

Exchange::Error Exchange::ServerSupportFunction(Lock& lock, isapi::HseRequest request, void* buffer,
                                                uint32_t* /*size*/, uint32_t* dataType) {
  if (request == isapi::HseRequest::DoneWithSession) {
    return DoneWithSession(static_cast<uint32_t*>(buffer));
  }
  if (!buffer) return Refuse(Fault::BadArgument);
  switch (request) {
    case isapi::HseRequest::SendResponseHeaderEx:
      return SendHeader(*static_cast<isapi::HSE_SEND_HEADER_EX_INFO*>(buffer));
    case isapi::HseRequest::SendUrlRedirectResp: return SendRedirect(static_cast<char*>(buffer));
    case isapi::HseRequest::SendCustomError:
      return SendCustomError(*static_cast<isapi::HSE_CUSTOM_ERROR_INFO*>(buffer));
    case isapi::HseRequest::IoCompletion:
      return SetIoCompletion(reinterpret_cast<isapi::IoCompletion>(buffer), dataType);
    case isapi::HseRequest::TransmitFile:
      return TransmitFile(lock, *static_cast<isapi::HSE_TF_INFO*>(buffer));
    default: return Refuse(Fault::BadArgument);
  }
}

Exchange::Error Exchange::SendHeader(const isapi::HSE_SEND_HEADER_EX_INFO& info) {
  if (const Error error = AdmitOutput(Callback::SendResponseHeaderEx, true)) return error;
  Opening opening = ParseOpening(
      Delivery::Written, info.pszStatus ? TextAt(info.pszStatus, info.cchStatus) : kDefaultStatus,
      TextAt(info.pszHeader, info.cchHeader));
  opening.response.keepConnection = info.fKeepConn != isapi::kFalse;
  fOutcome.bytesWritten += opening.body.size();
  Begin(std::move(opening), Output::Open);
  return kNoError;
}

Exchange::Error Exchange::SendRedirect(const char* url) {
  if (const Error error = AdmitOutput(Callback::SendUrlRedirectResp, true)) return error;
  Begin(Redirection(url), Output::Complete);
  return kNoError;
}

Exchange::Error Exchange::SendCustomError(const isapi::HSE_CUSTOM_ERROR_INFO& info) {
  if (!info.pszStatus) return Refuse(Fault::BadArgument);
  if (info.fAsync != isapi::kFalse) return Refuse(Fault::NoCompletionRoutine);
  if (const Error error = AdmitOutput(Callback::SendCustomError, true)) return error;
  Opening page = StatusPage(Delivery::CustomError, info.pszStatus);
  page.response.subError = info.uHttpSubError;
  Begin(std::move(page), Output::Complete);
  return kNoError;
}

Exchange::Error Exchange::SetIoCompletion(isapi::IoCompletion routine, void* context) {
  if (fBusy) return Refuse(Fault::OverlappingCalls);
  if (const Error error = PlannedFailure(Callback::IoCompletion)) return error;
  fIoCompletion = routine;
  fIoContext = context;
  return kNoError;
}

Exchange::Error Exchange::TransmitFile(Lock& lock, const isapi::HSE_TF_INFO& info) {
  if (!(info.dwFlags & isapi::kHseIoAsync)) return Refuse(Fault::BadArgument);
  if (!info.pfnHseIO) return Refuse(Fault::NoCompletionRoutine);
  const auto fileSize = platform::SizeOfHandle(info.hFile);
  if (!fileSize || uint64_t{info.Offset} + info.BytesToWrite > *fileSize) {
    return Refuse(Fault::BadArgument);
  }
  const bool withHead = (info.dwFlags & isapi::kHseIoSendHeaders) != 0;
  if (const Error error = AdmitOutput(Callback::TransmitFile, withHead)) return error;

  std::string_view lead = TextAt(info.pHead, info.HeadLength);
  if (withHead) {
    Opening opening = ParseOpening(Delivery::TransmitFile,
                                   info.pszStatusCode ? info.pszStatusCode : kDefaultStatus, lead);
    lead.remove_prefix(lead.size() - opening.body.size());
    Begin({std::move(opening.response)}, Output::Complete);
  } else {
    BeginBody();
  }
  ++fOutcome.transmissions;
  const uint64_t length = info.BytesToWrite > 0 ? info.BytesToWrite : *fileSize - info.Offset;
  auto transmission = std::make_shared<FileTransmission>(shared_from_this(), info, lead, length);
  if (!SendsBody()) transmission->Skip();
  StartTransmission(lock, std::move(transmission));
  return kNoError;
}

void Exchange::StartTransmission(Lock& lock, std::shared_ptr<Transmission> transmission) {
  // The request may be over before Transmit returns.
  const std::shared_ptr<Client> client = fClient;
  fBusy = true;
  lock.unlock();
  client->Transmit(std::move(transmission));
  lock.lock();
}

void Exchange::Complete(isapi::IoCompletion routine, void* context, uint64_t bytes, Error error) {
  Lock lock(fLock);
  fBusy = false;
  fOutcome.bytesWritten += bytes;
  isapi::EXTENSION_CONTROL_BLOCK* const ecb = &fBlock->ecb;
  // A request that was ended too early still gets its completion, and a block to go with it.
  const std::unique_ptr<ControlBlock> kept = fEndStatus ? std::move(fBlock) : nullptr;
  lock.unlock();
  try {
    routine(ecb, context, static_cast<uint32_t>(bytes), error);
    lock.lock();
  } catch (...) {
    lock.lock();
    Refuse(Fault::EscapedException);
  }
  FinishIfOver(lock);
}

Exchange::Error Exchange::DoneWithSession(const uint32_t* status) {
  End(status ? HseStatus{*status} : HseStatus::Success);
  return PlannedFailure(Callback::DoneWithSession);
}

Exchange::Error Exchange::Refuse(Fault fault) {
  const Breach breach{fault, fRequest.method + " " + fRequest.target};
  fLedger.Record(breach);
  if (fClient) fOutcome.breaches.push_back(breach);
  return isapi::kErrorInvalidParameter;
}

Exchange::Error Exchange::PlannedFailure(Callback callback) {
  for (Failure& failure : fRequest.failures) {
    if (failure.callback == callback && failure.after-- <= 0) return failure.error;
  }
  return kNoError;
}

Exchange::Error Exchange::AdmitOutput(Callback callback, bool withHead) {
  if (fOutput == Output::Complete || (fOutput == Output::Open && withHead)) {
    return Refuse(Fault::SecondResponse);
  }
  return fBusy ? Refuse(Fault::OverlappingCalls) : PlannedFailure(callback);
}

void Exchange::Begin(Opening opening, Output output) {
  fClient->Begin(opening.response, SendsBody() ? opening.body : std::string_view());
  static_cast<Response&>(fOutcome) = std::move(opening.response);
  fOutput = output;
}

void Exchange::BeginBody() {
  if (fOutput != Output::None) return;
  Begin(ParseOpening(Delivery::BodyOnly, kDefaultStatus, {}), Output::Open);
}

void Exchange::End(HseStatus status) {
  if (fBusy) Refuse(Fault::EndedTooEarly);
  fEndStatus = status;
  fLedger.Close(fId);
}

void Exchange::FinishIfOver(Lock& lock) {
  if (!fEndStatus || fBusy) return;
  fBlock.reset();
  if (!fReturned || !fClient) return;
  if (fOutput == Output::None && fEndStatus == HseStatus::Error) {
    Begin(StatusPage(Delivery::ServerError, "500 Internal Server Error"), Output::Complete);
  }
  const std::shared_ptr<Client> client = std::move(fClient);
  Outcome outcome = std::move(fOutcome);
  lock.unlock();
  client->Finish(std::move(outcome));
}

}  // namespace vlhost
