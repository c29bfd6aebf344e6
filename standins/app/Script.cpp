#include "app/Script.h"

#include <algorithm>
#include <utility>

#include "Brask/bkStreams.h"
#include "Brask/ucURLEncode.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace vlapp {
namespace {

using platform::Concat;
using platform::Utf16;

constexpr int64_t kLargestSize = int64_t{1} << 32;

int64_t Number(std::string_view name, std::string_view value, int64_t highest) {
  const auto number = platform::ParseInt64(value);
  if (!number || *number < 0 || *number > highest) {
    throw platform::Exception(Concat(Utf16(name), u" needs a number from 0 to ", highest));
  }
  return *number;
}

void Set(Script& script, std::string_view name, std::string value) {
  if (name == "status") {
    script.status = std::move(value);
  } else if (name == "prologue") {
    script.prologue = std::move(value);
  } else if (name == "noprologue") {
    script.noPrologue = Number(name, value, 1) == 1;
  } else if (name == "content") {
    script.content = std::move(value);
  } else if (name == "size") {
    script.size = Number(name, value, kLargestSize);
  } else if (name == "maitred") {
    script.maitreD = std::move(value);
  } else if (name == "maitredsize") {
    script.maitreDSize = Number(name, value, kLargestSize);
  } else if (name == "go2pid") {
    script.go2pidSession = std::move(value);
  } else if (name == "delay") {
    script.delayMS = static_cast<int32_t>(Number(name, value, INT32_MAX));
  } else if (name == "hold") {
    script.holdUntilFile = std::move(value);
  } else if (name == "torn") {
    script.tornBytes = static_cast<int32_t>(Number(name, value, brask::kMessageBlockSize - 1));
  } else if (name == "message") {
    script.messages.push_back(std::move(value));
  } else {
    throw platform::Exception(u"unknown step " + Utf16(name));
  }
}

}  // namespace

std::string Record(const RecordTokens& tokens) {
  return "REPLY^ " + tokens.pid + "^ " + tokens.key + "^ " + tokens.ref + "^ " + tokens.address +
         "^ " + tokens.status + "^ ^ ";
}

std::string Script::ToText() const {
  std::string text;
  const auto add = [&](std::string_view name, std::string_view value) {
    text.append(text.empty() ? "" : "&").append(name).append("=");
    text += brask::UrlEncodeBytes(value, /*spaceAsPlus=*/true);
  };
  add("status", status);
  if (prologue) add("prologue", *prologue);
  if (noPrologue) add("noprologue", "1");
  if (content) add("content", *content);
  if (size) add("size", std::to_string(*size));
  if (maitreD) add("maitred", *maitreD);
  if (maitreDSize) add("maitredsize", std::to_string(*maitreDSize));
  if (!go2pidSession.empty()) add("go2pid", go2pidSession);
  if (delayMS != 0) add("delay", std::to_string(delayMS));
  if (!holdUntilFile.empty()) add("hold", holdUntilFile);
  if (tornBytes != 0) add("torn", std::to_string(tornBytes));
  if (messages.empty()) add("message", "");
  for (const std::string& message : messages) add("message", message);
  return text;
}

Script Script::FromText(std::string_view text) {
  Script script{.messages = {}};
  while (!text.empty()) {
    const std::string_view step = text.substr(0, text.find('&'));
    text.remove_prefix(std::min(text.size(), step.size() + 1));
    const std::string_view name = step.substr(0, step.find('='));
    Set(script, name, brask::UrlDecodeBytes(step.substr(std::min(step.size(), name.size() + 1))));
  }
  if (script.messages.empty()) script.messages = {kReply};
  return script;
}

}  // namespace vlapp
