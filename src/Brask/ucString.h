// Cutting, splitting and replacing in UTF-16 text. Positions are 1-based. Delimiters and "CI"
// ignore the case of the letters A to Z only. Everything takes time linear in its input.
//
// A view in a result points into the argument, which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brask {

// Without the delimiter, `left` is the whole text and `right` is empty.
struct Split {
  std::u16string_view left, right;
  bool found = false;
};

// The last part that is reached holds the rest of the text; `found` needs every delimiter.
struct Split3 {
  std::u16string_view a, b, c;
  bool found = false;
};
struct Split4 {
  std::u16string_view a, b, c, d;
  bool found = false;
};

// Around the `delimLen` units at `pos`; a `pos` below 1 or of INT32_MAX stands for "not found".
Split SplitAtPos(std::u16string_view s, int32_t pos, int32_t delimLen);

// Around the first one, two or three delimiters.
Split SplitString(std::u16string_view s, std::u16string_view delim);
Split3 SplitString3(std::u16string_view s, std::u16string_view delim);
Split4 SplitString4(std::u16string_view s, std::u16string_view delim);

// The text before or after the first delimiter; all of `s` when there is none.
std::u16string_view LeftOfCI(std::u16string_view delim, std::u16string_view s);
std::u16string_view RightOfCI(std::u16string_view delim, std::u16string_view s);
std::u16string_view RightOfChar(char16_t ch, std::u16string_view s);

// The decimal digits, of any script, in `s`.
std::u16string DigitsOnly(std::u16string_view s);

// These match exactly. ReplaceChar returns how many it replaced.
int32_t ReplaceChar(std::u16string& s, char16_t oldCh, char16_t newCh);
std::u16string ReplaceCharCopy(std::u16string_view s, char16_t oldCh, char16_t newCh);

// Replaced text is not searched again. An empty `find` changes nothing.
std::u16string ReplaceAllCI(std::u16string_view s, std::u16string_view find,
                            std::u16string_view replacement);

// The value of the hexadecimal digits at the start of `s`, of which the last eight count.
int32_t HexToInt(std::u16string_view s);
int32_t HexToInt(std::string_view s);

inline constexpr std::string_view kUTF16LEBOM = "\xFF\xFE";
constexpr bool HasUTF16LEBOM(std::string_view bytes) { return bytes.starts_with(kUTF16LEBOM); }

// "\\?\C:\x" becomes "C:\x", and "\\?\UNC\server\x" becomes "\\server\x".
std::u16string StripLongPathPrefix(std::u16string_view name);

// The full name of this module's file, with and without a long-path prefix.
const std::u16string& ThisModuleFileName();
std::u16string ModuleFileNameNoPrefix();

}  // namespace brask
