#include "platform/Json.h"

#include <nlohmann/json.hpp>

#include "platform/Error.h"
#include "platform/Escape.h"

namespace platform {
namespace {

// The parser refuses a number that its floating-point type cannot hold, so it gets the widest.
using Json =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, int64_t, uint64_t, long double>;

bool IsJson(std::string_view utf8) {
  // The parser would stop at a zero byte, and pass over a byte-order mark.
  return utf8.find('\0') == utf8.npos && !utf8.starts_with('\xEF') &&
         Json::accept(utf8.begin(), utf8.end());
}

}  // namespace

// The parser only checks, which it does without recursion. Nothing is decoded and written again.
std::string CompactJson(std::string_view utf8) {
  if (!IsJson(utf8)) throw EConvertError(u"The text is not valid JSON");
  std::string compact(utf8);
  size_t size = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : utf8) {
    if (inString || static_cast<unsigned char>(c) > ' ') compact[size++] = c;
    if (c == '"' && !escaped) inString = !inString;
    escaped = c == '\\' && !escaped;
  }
  compact.resize(size);
  return compact;
}

std::u16string EscapeJson(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') escaped += u'\\';
    AppendPrintable(escaped, c);
  }
  return escaped;
}

}  // namespace platform
