// The requests of the soak. Each carries a token that no other has, and knows its own answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Script.h"
#include "host/Request.h"

namespace soak {

// Every token begins so, and no page holds this text otherwise.
inline constexpr std::string_view kTokenLead = "tok-";

// The file that a vanishing client was uploading.
inline constexpr std::string_view kCutUploadName = "cut-short.bin";

struct Call {
  std::string token;
  vlhost::Request request;

  // What it gets while nothing is wrong: the page of this situation, or else this status and body.
  std::string situation;
  int status = 200;
  std::optional<std::string> body;  // without one, any that has no foreign token

  // Of a client that vanishes in a download: how the response began. It counts as the body.
  std::shared_ptr<std::string> seen;
};

// All of these are safe on any thread.

// The everyday traffic, by turns: an upload, a busy page, a redirect with a body, and then pages.
Call EverydayCall(uint64_t turn);
inline constexpr uint64_t kEverydayKinds = 5;  // so many turns from 0 show every kind

// The application follows `script`, with the token as its content.
Call ScriptedCall(vlapp::Script script);

// The command r:refresh, and the status that it must get.
Call RefreshCall(int status);

// A form with a field of so many bytes.
Call FormCall(size_t bytes);

// The client goes in the middle of its form or its file, or after the first piece of the response.
Call VanishingUpload(bool multipart);
Call VanishingDownload(bool transmitted);

}  // namespace soak
