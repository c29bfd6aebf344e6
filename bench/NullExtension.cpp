/*
 * Serves the demo:hello answer from a file that is already open. The constructor writes and opens
 * the file and leaves its handle in helloFile; Serve starts an asynchronous transmission of it for
 * a request, and EndRequest closes the session when that has ended. The object must therefore
 * exist before the first request and until the last one is done.
 */
#include "NullExtension.h"

#include <string>
#include <string_view>

#include "Brask/ucFile.h"
#include "Measures.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Process.h"

namespace bench {
namespace {

namespace isapi = platform::isapi;

// The length must be that of the file, kHelloSize.
constexpr std::string_view kHead =
    "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 1024\r\n\r\n";

void* helloFile = nullptr;

void EndRequest(isapi::EXTENSION_CONTROL_BLOCK* block, void* /*context*/, uint32_t /*bytes*/,
                uint32_t /*error*/) {
  block->ServerSupportFunction(block->ConnID, isapi::HseRequest::DoneWithSession, nullptr, nullptr,
                               nullptr);
}

isapi::HseStatus Serve(isapi::EXTENSION_CONTROL_BLOCK* block) {
  isapi::HSE_TF_INFO info{.pfnHseIO = EndRequest,
                          .hFile = helloFile,
                          .pHead = kHead.data(),
                          .HeadLength = kHead.size(),
                          .dwFlags = isapi::kHseIoAsync | isapi::kHseIoSendHeaders};
  const isapi::Bool started = block->ServerSupportFunction(
      block->ConnID, isapi::HseRequest::TransmitFile, &info, nullptr, nullptr);
  // Once pending, the request is ended by EndRequest; one that did not start gets no such call and
  // ends here.
  return started ? isapi::HseStatus::Pending : isapi::HseStatus::Error;
}

}  // namespace

NullExtension::NullExtension() {
  const std::u16string name =
      platform::Concat(platform::SystemTempFolder(), u"vlbench-", platform::CurrentProcessId());
  // A byte order mark would add three bytes to the claimed 1024.
  brask::WriteStringToFileUTF8(name, std::string(kHelloSize, 'x'), /*withBOM=*/false);
  fFile = platform::OutgoingFile::Open(name, /*deleteOnClose=*/true);
  if (!fFile) throw platform::EOSError(platform::SystemErrorCode());
  helloFile = fFile->Handle();
}

vlhost::EntryPoints NullExtension::Exports() {
  return {[](isapi::HSE_VERSION_INFO*) { return isapi::kTrue; }, Serve,
          [](uint32_t) { return isapi::kTrue; }};
}

}  // namespace bench
