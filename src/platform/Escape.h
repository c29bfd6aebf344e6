// Backslash escapes, as JSON strings and log lines both write them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Appends the last `count` hexadecimal digits of `value`.
inline void AppendHex(std::u16string& text, uint32_t value, int count) {
  while (count-- > 0) text += u"0123456789ABCDEF"[(value >> (4 * count)) & 0xF];
}

// Appends `c`, escaped when it is a control or could be taken for a line break.
inline void AppendPrintable(std::u16string& text, char16_t c) {
  if (c == u'\r') {
    text += u"\\r";
  } else if (c == u'\n') {
    text += u"\\n";
  } else if (c == u'\t') {
    text += u"\\t";
  } else if (c < u' ' || (c >= 0x7F && c <= 0x9F) || c == u'\u2028' || c == u'\u2029') {
    text += u"\\u";
    AppendHex(text, c, 4);
  } else {
    text += c;
  }
}

}  // namespace platform
