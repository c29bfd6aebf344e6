// An extension for testing the host. The query string names what it does: most of the scripts keep
// the ISAPI contract, and the others each break one rule.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/Isapi.h"
#include "platform/Text.h"

namespace {

using namespace platform::isapi;
using Block = EXTENSION_CONTROL_BLOCK;
using enum HseStatus;

std::mutex gLock;
std::condition_variable gCounted;
int gTransmissions = 0;
std::vector<Block*> gParked;
Block gEarlier;  // a copy of a block whose request has ended

bool Support(Block* ecb, HseRequest request, void* argument) {
  return ecb->ServerSupportFunction(ecb->ConnID, request, argument, nullptr, nullptr);
}

HseStatus Done(Block* ecb) {
  HseStatus status = SuccessAndKeepConn;
  Support(ecb, HseRequest::DoneWithSession, &status);
  return Pending;
}

std::string Variable(Block* ecb, const char* name) {
  char value[1024] = "";
  uint32_t size = sizeof value;
  ecb->GetServerVariable(ecb->ConnID, name, value, &size);
  return value;
}

HseStatus Write(Block* ecb, std::string_view bytes, uint32_t flags = kHseIoSync) {
  auto size = static_cast<uint32_t>(bytes.size());
  return ecb->WriteClient(ecb->ConnID, bytes.data(), &size, flags) ? Success : Error;
}

HseStatus Respond(Block* ecb, const std::string& head, std::string_view body) {
  HSE_SEND_HEADER_EX_INFO info{"200 OK", head.c_str(), 6, static_cast<uint32_t>(head.size()),
                               kTrue};
  return Support(ecb, HseRequest::SendResponseHeaderEx, &info) ? Write(ecb, body) : Error;
}

std::string LengthHeader(uint64_t length) {
  return "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

HseStatus Hello(Block* ecb) { return Respond(ecb, LengthHeader(5), "hello"); }

HseStatus Echo(Block* ecb) {
  std::string body(ecb->lpbData, ecb->lpbData + ecb->cbAvailable);
  char piece[16384];
  for (uint32_t size = 1; size > 0; body.append(piece, size)) {
    size = sizeof piece;
    if (!ecb->ReadClient(ecb->ConnID, piece, &size)) return Error;
  }
  const std::string sizes =
      std::to_string(ecb->cbAvailable) + " of " + std::to_string(ecb->cbTotalBytes);
  return Respond(ecb, "X-Preloaded: " + sizes + "\r\n" + LengthHeader(body.size()), body);
}

HseStatus CustomError(Block* ecb, Bool async = kFalse) {
  HSE_CUSTOM_ERROR_INFO info{"500 VLBusy", 13, async};
  return Support(ecb, HseRequest::SendCustomError, &info) ? Success : Error;
}

HseStatus Redirect(Block* ecb) {
  char url[] = "http://localhost/elsewhere";
  return Support(ecb, HseRequest::SendUrlRedirectResp, url) ? Success : Error;
}

// A file being sent. TerminateExtension waits until there is none.
struct Sending {
  explicit Sending(const std::string& name)
      : file(platform::OutgoingFile::Open(platform::Utf16(name), false)) {
    Count(+1);
  }
  ~Sending() { Count(-1); }

  static void Count(int change) {
    const std::lock_guard hold(gLock);
    gTransmissions += change;
    gCounted.notify_all();
  }

  std::unique_ptr<platform::OutgoingFile> file;
};

void Close(Block*, void* sending, uint32_t, uint32_t) { delete static_cast<Sending*>(sending); }

void EndAndClose(Block* ecb, void* sending, uint32_t bytes, uint32_t error) {
  Done(ecb);
  Close(ecb, sending, bytes, error);
}

void EndWriting(Block* ecb, void*, uint32_t, uint32_t) { Done(ecb); }

// Starts a second asynchronous write before the first is done.
HseStatus WriteTwice(Block* ecb) {
  Support(ecb, HseRequest::IoCompletion, reinterpret_cast<void*>(&EndWriting));
  Write(ecb, "x", kHseIoAsync);
  Write(ecb, "y", kHseIoAsync);
  return Pending;
}

// Sends the file that the header X-File names.
HseStatus Transmit(Block* ecb, IoCompletion completion) {
  auto sending = std::make_unique<Sending>(Variable(ecb, "HTTP_X_FILE"));
  const platform::OutgoingFile* file = sending->file.get();
  if (!file) return Error;
  const std::string head = LengthHeader(platform::SizeOfHandle(file->Handle()).value_or(0));
  HSE_TF_INFO info{.pfnHseIO = completion,
                   .pContext = sending.get(),
                   .hFile = file->Handle(),
                   .pszStatusCode = "200 OK",
                   .pHead = head.data(),
                   .HeadLength = static_cast<uint32_t>(head.size()),
                   .dwFlags = kHseIoAsync | kHseIoSendHeaders};
  if (!Support(ecb, HseRequest::TransmitFile, &info)) return Error;
  sending.release();
  return Pending;
}

// Leaves the answer to TerminateExtension.
HseStatus Park(Block* ecb) {
  const std::lock_guard hold(gLock);
  gParked.push_back(ecb);
  return Pending;
}

HseStatus CountParked(Block* ecb) {
  const std::lock_guard hold(gLock);
  const std::string count = std::to_string(gParked.size());
  return Respond(ecb, LengthHeader(count.size()), count);
}

HseStatus Describe(Block* ecb) {
  std::string text;
  for (const char* name :
       {"REQUEST_METHOD", "SERVER_NAME", "REMOTE_ADDR", "PATH_INFO", "HTTP_X_NOTE"}) {
    text += Variable(ecb, name) + ";";
  }
  return Respond(ecb, LengthHeader(text.size()), text);
}

// Each lambda does its steps from left to right, and returns the last.
const std::map<std::string_view, HseStatus (*)(Block*)> kScripts = {
    {"hello", Hello},
    {"echo", Echo},
    {"describe", Describe},
    {"redirect", Redirect},
    {"park", Park},
    {"parked", CountParked},
    {"custom", [](Block* b) { return CustomError(b); }},
    {"file", [](Block* b) { return Transmit(b, EndAndClose); }},
    {"error", [](Block*) { return Error; }},
    {"silent", [](Block* b) { return Done(b); }},
    {"headless", [](Block* b) { return Write(b, "hello"); }},
    {"no-length", [](Block* b) { return Respond(b, "\r\n", "hello"); }},
    {"overlong", [](Block* b) { return Respond(b, LengthHeader(2), "hello"); }},
    {"remember", [](Block* b) { return gEarlier = *b, Hello(b); }},

    {"done-and-final", [](Block* b) { return Done(b), Success; }},
    {"done-twice",
     [](Block* b) {
       Block copy = *b;
       return Done(b), Done(&copy);
     }},
    {"use-earlier", [](Block* b) { return Write(&gEarlier, "late"), Hello(b); }},
    {"final-while-sending", [](Block* b) { return Transmit(b, Close), Success; }},
    {"done-while-sending", [](Block* b) { return Transmit(b, Close), Done(b); }},
    {"never-done", [](Block* b) { return Hello(b), Pending; }},
    {"two-heads", [](Block* b) { return Hello(b), Hello(b); }},
    {"error-after-redirect", [](Block* b) { return Redirect(b), CustomError(b); }},
    {"write-after-file", [](Block* b) { return Transmit(b, EndAndClose), Write(b, "x"), Pending; }},
    {"read-while-sending", [](Block* b) { return Transmit(b, EndAndClose), Echo(b), Pending; }},
    {"file-without-routine", [](Block* b) { return Transmit(b, nullptr); }},
    {"async-error", [](Block* b) { return CustomError(b, kTrue); }},
    {"async-write", [](Block* b) { return Write(b, "x", kHseIoAsync); }},
    {"async-write-twice", WriteTwice},
    {"unknown-request", [](Block* b) { return Support(b, HseRequest{999}, b), Error; }},
    {"unknown-status", [](Block*) { return HseStatus{0}; }},
    {"throw", [](Block*) -> HseStatus { throw std::runtime_error("escaped"); }},
};

}  // namespace

extern "C" {

[[gnu::visibility("default")]] Bool GetExtensionVersion(HSE_VERSION_INFO* info) {
  *info = {0x10000, "Test extension"};
  return kTrue;
}

[[gnu::visibility("default")]] HseStatus HttpExtensionProc(Block* ecb) {
  const auto script = kScripts.find(ecb->lpszQueryString);
  return script == kScripts.end() ? Error : script->second(ecb);
}

[[gnu::visibility("default")]] Bool TerminateExtension(uint32_t /*flags*/) {
  std::unique_lock lock(gLock);
  for (Block* ecb : std::exchange(gParked, {})) {
    CustomError(ecb);
    Done(ecb);
  }
  gCounted.wait(lock, [] { return gTransmissions == 0; });
  return kTrue;
}

}  // extern "C"
