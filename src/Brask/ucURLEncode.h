// Percent-encoding of form and query text, in time linear in the input.
#pragma once

#include <string>
#include <string_view>

namespace brask {

// An ASCII letter or digit, or a space.
bool IsUrlSafeChar(char16_t ch);

// Escapes every byte but the ASCII letters and digits. UrlEncode takes the UTF-8 bytes of `s`.
std::string UrlEncodeBytes(std::string_view bytes, bool spaceAsPlus);
std::u16string UrlEncode(std::u16string_view s, bool spaceAsPlus);

// Decodes "+" and escapes. A "%" always takes the next two bytes, and only their leading
// hexadecimal digits count, so a bad escape gives a zero byte. UrlDecode reads the outcome as
// UTF-8.
std::string UrlDecodeBytes(std::string_view bytes);
std::u16string UrlDecode(std::u16string_view s);

}  // namespace brask
