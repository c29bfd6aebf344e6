#include "Brask/ucURLEncode.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "platform/Text.h"

namespace brask {

bool IsUrlSafeChar(char16_t ch) {
  const char16_t lower = platform::LowerAscii(ch);
  return platform::IsAsciiDigit(ch) || (lower >= u'a' && lower <= u'z') || ch == u' ';
}

std::string UrlEncodeBytes(std::string_view bytes, bool spaceAsPlus) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == ' ') {
      encoded += spaceAsPlus ? "+" : "%20";
    } else if (IsUrlSafeChar(byte)) {
      encoded += c;
    } else {
      encoded += {'%', kHexDigits[byte / 16], kHexDigits[byte % 16]};
    }
  }
  return encoded;
}

std::u16string UrlEncode(std::u16string_view s, bool spaceAsPlus) {
  return platform::Utf16(UrlEncodeBytes(platform::Utf8(s), spaceAsPlus));
}

std::string UrlDecodeBytes(std::string_view bytes) {
  std::string decoded;
  decoded.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%') {
      decoded += static_cast<char>(HexToInt(bytes.substr(i + 1, 2)));
      i += 2;
    } else {
      decoded += bytes[i] == '+' ? ' ' : bytes[i];
    }
  }
  return decoded;
}

std::u16string UrlDecode(std::u16string_view s) {
  try {
    return platform::Utf16(UrlDecodeBytes(platform::Utf8(s)));
  } catch (const std::exception& error) {
    LogMethodException({}, u"UrlDecode", error);
    return std::u16string(s);
  }
}

}  // namespace brask
