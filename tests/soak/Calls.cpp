#include "soak/Calls.h"

#include <atomic>
#include <optional>
#include <utility>

#include "system/Site.h"

namespace soak {
namespace {

constexpr uint64_t kEverydayCycle = 100;

// Beyond what the host preloads, and beyond one piece of a response.
constexpr size_t kLargeBody = 200'000;

Call NewCall(std::string_view page) {
  static std::atomic<uint64_t> count = 0;
  const std::string token = std::string(kTokenLead) + std::to_string(++count) + "-end";
  return {.token = token,
          .request = {.target = "?demo:" + std::string(page) + "::" + token},
          .body = token};
}

// The content is the token, and dots up to `bytes`.
Call UploadCall(std::string_view fileName, size_t bytes) {
  Call call = NewCall("upload");
  call.body->resize(bytes, '.');
  call.request.method = "POST";
  call.request.headers = {{"Content-Type", "multipart/form-data; boundary=edge"}};
  call.request.body = "--edge\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                      std::string(fileName) + "\"\r\n\r\n" + *call.body + "\r\n--edge--\r\n";
  return call;
}

// Unlike that of an ordinary reply, its content passes through the runner's memory.
vlapp::Script RedirectWithBody() { return {.status = "302"}; }

}  // namespace

Call EverydayCall(uint64_t turn) {
  switch (turn % kEverydayCycle) {
    case 0: return UploadCall("whole.bin", 2000);
    case 1: {
      Call call = NewCall("busy");
      call.situation = "AppIDBusy";
      return call;
    }
    case 2: return ScriptedCall(RedirectWithBody());
    default: {
      Call call = NewCall("token");
      if (turn % kEverydayCycle == 3) call.request.completion = vlhost::Completion::BeforeReturn;
      return call;
    }
  }
}

Call ScriptedCall(vlapp::Script script) {
  Call call = NewCall("scripted");
  script.content = call.token;
  call.status = std::stoi(script.status);
  call.request = test::Scripted(script, call.request.target);
  return call;
}

Call RefreshCall(int status) {
  Call call = NewCall({});
  call.request.target = "?r:refresh";
  call.status = status;
  call.body.reset();
  return call;
}

Call FormCall(size_t bytes) {
  Call call = NewCall("token");
  call.request.method = "POST";
  call.request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  call.request.body = "field=" + std::string(bytes, 'x');
  return call;
}

Call VanishingUpload(bool multipart) {
  Call call = multipart ? UploadCall(kCutUploadName, kLargeBody) : FormCall(kLargeBody);
  call.situation = "UploadError";
  call.request.contentLength = call.request.body.size();
  call.request.body.resize(kLargeBody / 2);
  call.request.bodySource = [](char*, size_t) { return std::nullopt; };
  return call;
}

Call VanishingDownload(bool transmitted) {
  vlapp::Script script = transmitted ? vlapp::Script() : RedirectWithBody();
  script.size = kLargeBody;
  Call call = ScriptedCall(std::move(script));
  call.seen = std::make_shared<std::string>();
  call.request.bodySink = [seen = call.seen](std::string_view piece) {
    *seen = piece.substr(0, piece.find('\0'));
    return false;
  };
  return call;
}

}  // namespace soak
