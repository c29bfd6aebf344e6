#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cwctype>

namespace platform {
namespace {

// Code page 1252 is the first 256 characters of Unicode, except for these 32.
constexpr char16_t kFirstSpecialByte = 0x80;
constexpr std::array<char16_t, 32> kSpecialCharacters = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsSpecialByte(char16_t c) {
  return c >= kFirstSpecialByte && c < kFirstSpecialByte + kSpecialCharacters.size();
}

char16_t FromAnsi(unsigned char byte) {
  return IsSpecialByte(byte) ? kSpecialCharacters[byte - kFirstSpecialByte] : char16_t{byte};
}

char ToAnsi(char16_t c) {
  if (c <= 0xFF && !IsSpecialByte(c)) return static_cast<char>(c);
  const auto* found = std::ranges::find(kSpecialCharacters, c);
  if (found == kSpecialCharacters.end()) return '?';
  return static_cast<char>(kFirstSpecialByte + (found - kSpecialCharacters.begin()));
}

// Windows sorts by words: the ASCII characters that are missing here (hyphen, apostrophe and most
// controls) count only between texts that are otherwise equal.
constexpr std::u16string_view kSortOrder =
    u" \t\n\v\f\r!\"#$%&()*,./:;?@[\\]^_`{|}~+<=>0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kIgnored = 0;
constexpr auto kAsciiWeights = [] {
  std::array<uint8_t, 0x80> weights{};
  uint8_t weight = kIgnored;
  for (const char16_t c : kSortOrder) weights[c] = weights[UpperAscii(c)] = ++weight;
  return weights;
}();

int WeightOf(char16_t c) { return c < kAsciiWeights.size() ? kAsciiWeights[c] : c; }

// Takes the next character that counts off `text`; kIgnored, the lowest weight, at its end.
int TakeWeight(std::u16string_view& text) {
  int weight = kIgnored;
  for (; weight == kIgnored && !text.empty(); text.remove_prefix(1)) weight = WeightOf(text[0]);
  return weight;
}

int CompareWords(std::u16string_view a, std::u16string_view b) {
  while (!a.empty() || !b.empty()) {
    if (const int difference = TakeWeight(a) - TakeWeight(b)) return difference;
  }
  return 0;
}

// Of texts with the same words, the one that first has an ignored character comes last.
int BreakTie(std::u16string_view a, std::u16string_view b) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const auto rank = [i](std::u16string_view text) {
      return i < text.size() && WeightOf(text[i]) == kIgnored ? int{text[i]} : 0;
    };
    if (const int difference = rank(a) - rank(b)) return difference;
  }
  return 0;
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view ansi) {
  if (IsAscii(ansi)) return Utf16(ansi);
  std::u16string text(ansi.size(), u'\0');
  std::ranges::transform(ansi, text.begin(), [](unsigned char byte) { return FromAnsi(byte); });
  return text;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  if (IsAscii(text)) return Utf8(text);
  std::string ansi(text.size(), '\0');
  std::ranges::transform(text, ansi.begin(), [](char16_t c) { return ToAnsi(c); });
  return ansi;
}

const CodePage& AnsiCodePage() {
  static constexpr CodePage kCodePage1252;
  return kCodePage1252;
}

bool IsLetterOrDigit(char16_t c) {
  const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (unicode == nullptr) return std::iswalnum(c) != 0;
  const bool result = iswalnum_l(c, unicode) != 0;
  freelocale(unicode);
  return result;
}

int CompareTextForLocale(std::u16string_view a, std::u16string_view b) {
  const int order = CompareWords(a, b);
  return order != 0 ? order : BreakTie(a, b);
}

}  // namespace platform
