/*
 * Converts between UTF-8 and UTF-16, changes case, trims, classifies characters and reads
 * integers, largely through templates shared by both character widths. The conversions alternate
 * between two paths: TakeAscii splits off a plain run that CopyAscii copies in blocks, then
 * TakeCharacter decodes one character and PutCharacter encodes it. The Take helpers shorten the
 * view they are given, which is what ends the loops. The writing helpers check no bounds, so Utf8
 * and Utf16 size their result before the first write.
 */
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace platform {
namespace {

// BytesOf and Utf16FromBytes reinterpret code units in place, which gives little-endian bytes only
// on such a machine.
static_assert(std::endian::native == std::endian::little);

constexpr char16_t kReplacementCharacter = u'\uFFFD';
constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kFirstSupplementary = 0x10000;

// Plain char may be signed, and a byte such as 0xE9 would then be negative and pass for ASCII in a
// comparison with 0x80.
template <typename Char>
constexpr auto CodeOf(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

// The number of ASCII characters that `text` begins with, found a machine word at a time.
template <typename Char>
size_t AsciiLength(std::basic_string_view<Char> text) {
  // Marks the bits that no ASCII character has: the top one of each byte, or the upper nine of
  // each 16-bit unit.
  constexpr uint64_t kHighBits = sizeof(Char) == 1 ? 0x8080808080808080 : 0xFF80FF80FF80FF80;
  constexpr size_t kPerWord = sizeof(uint64_t) / sizeof(Char);
  size_t length = 0;
  for (; length + kPerWord <= text.size(); length += kPerWord) {
    uint64_t word = 0;
    // Copied rather than read through a cast pointer, since the text need not be aligned to eight
    // bytes.
    std::memcpy(&word, text.data() + length, sizeof word);
    // The word holds something beyond ASCII; the loop below finds where within it.
    if ((word & kHighBits) != 0) break;
  }
  while (length < text.size() && CodeOf(text[length]) < 0x80) ++length;
  return length;
}

// Copies ASCII text to units of another width, and returns the end of the copy. The blocks are what
// lets the compiler use vector instructions.
template <typename From, typename To>
To* CopyAscii(std::basic_string_view<From> ascii, To* out) {
  constexpr size_t kBlock = 16;
  for (; ascii.size() >= kBlock; ascii.remove_prefix(kBlock), out += kBlock) {
    std::array<To, kBlock> block;
    for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<To>(ascii[i]);
    std::memcpy(out, block.data(), sizeof block);
  }
  for (const From c : ascii) *out++ = static_cast<To>(c);
  return out;
}

// Takes one character off `text`, which is not empty.
char32_t TakeCharacter(std::u16string_view& text) {
  const char32_t first = text.front();
  text.remove_prefix(1);
  if ((first & 0xF800) != kFirstHighSurrogate) return first;
  // A low half that comes first, or a high half with no low one after it, costs one unit; what
  // follows is then read on its own.
  if (first >= kFirstLowSurrogate || text.empty() || (text[0] & 0xFC00) != kFirstLowSurrogate) {
    return kReplacementCharacter;
  }
  const char32_t second = text.front();
  text.remove_prefix(1);
  // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  return kFirstSupplementary + ((first & 0x3FF) << 10) + (second & 0x3FF);
}

// The same for UTF-8 that does not begin with ASCII. A broken sequence ends before the first byte
// that cannot continue it.
char32_t TakeCharacter(std::string_view& utf8, char16_t invalid) {
  const unsigned lead = CodeOf(utf8.front());
  utf8.remove_prefix(1);
  // Refuses continuation bytes, C0 and C1, which could begin only overlong forms, and leads whose
  // codes would pass U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return invalid;

  // The second byte's range rules out overlong forms, surrogates, and codes above U+10FFFF.
  unsigned lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  int following = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // Keeps the payload of the lead byte: five, four or three bits for one, two or three following
  // bytes. E2 82 AC runs through 0x2 and 0x82 to 0x20AC.
  char32_t code = lead & (0x3FU >> following);
  for (; following > 0; --following) {
    // The offending byte stays in `utf8`, so E2 82 41 gives one `invalid` and then "A".
    if (utf8.empty() || CodeOf(utf8[0]) < lowest || CodeOf(utf8[0]) > highest) return invalid;
    code = code << 6 | (CodeOf(utf8[0]) & 0x3FU);
    utf8.remove_prefix(1);
    // The narrowed range holds for the second byte alone; later ones may be any continuation byte.
    lowest = 0x80;
    highest = 0xBF;
  }
  return code;
}

size_t Utf8Size(char32_t code) {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < kFirstSupplementary ? 3 : 4;
}

char* PutCharacter(char32_t code, char* out) {
  constexpr std::array<unsigned, 5> kLeadBySize = {0, 0x00, 0xC0, 0xE0, 0xF0};
  const size_t size = Utf8Size(code);
  // Fills from the back, six bits to a byte, so that what is left of `code` fits beside the mark
  // in the lead byte.
  for (size_t i = size - 1; i > 0; --i, code >>= 6) {
    out[i] = static_cast<char>(0x80 | (code & 0x3F));
  }
  out[0] = static_cast<char>(kLeadBySize[size] | code);
  return out + size;
}

char16_t* PutCharacter(char32_t code, char16_t* out) {
  if (code >= kFirstSupplementary) {
    *out++ = static_cast<char16_t>(kFirstHighSurrogate + ((code - kFirstSupplementary) >> 10));
    // The low ten bits need no subtraction, since 0x10000 has none of them set.
    code = kFirstLowSurrogate + (code & 0x3FF);
  }
  *out++ = static_cast<char16_t>(code);
  return out;
}

template <typename Char>
std::basic_string_view<Char> TakeAscii(std::basic_string_view<Char>& text) {
  const auto ascii = text.substr(0, AsciiLength(text));
  text.remove_prefix(ascii.size());
  return ascii;
}

// Must walk the text just as Utf8 does, because Utf8 allocates this many bytes and writes without
// checking.
size_t Utf8Size(std::u16string_view text) {
  size_t size = TakeAscii(text).size();
  while (!text.empty()) {
    size += Utf8Size(TakeCharacter(text));
    size += TakeAscii(text).size();
  }
  return size;
}

template <auto kChange, typename Char>
std::basic_string<Char> Changed(std::basic_string_view<Char> text) {
  std::basic_string<Char> result(text);
  for (Char& c : result) c = kChange(c);
  return result;
}

template <typename Char>
std::basic_string_view<Char> Trimmed(std::basic_string_view<Char> text) {
  while (!text.empty() && CodeOf(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && CodeOf(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Takes `c`, in either case, off the front of `text` when it is there.
template <typename Char>
bool Skip(std::basic_string_view<Char>& text, char c) {
  // Only the text's character is lowered, so `c` must be given in lower case.
  if (text.empty() || LowerAscii(text.front()) != static_cast<Char>(c)) return false;
  text.remove_prefix(1);
  return true;
}

template <typename Char>
bool SkipHexPrefix(std::basic_string_view<Char>& text) {
  // Works on a copy, so that the "0" of "012" is not lost when no "x" follows.
  auto rest = text;
  if (!Skip(rest, '$') && !(Skip(rest, '0') && Skip(rest, 'x'))) return false;
  text = rest;
  return true;
}

template <typename Char>
std::optional<uint64_t> ParseDigits(std::basic_string_view<Char> digits, unsigned base,
                                    uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  const uint64_t limitBeforeDigit = limit / base;
  uint64_t value = 0;
  for (const Char c : digits) {
    const unsigned code = CodeOf(LowerAscii(c));
    // Anything that is neither a digit nor a letter becomes `base`, which the next check refuses.
    const unsigned digit = IsAsciiDigit(c) ? code - '0' : code >= 'a' ? code - 'a' + 10 : base;
    // The second test keeps the multiplication from overflowing. For a limit of 2147483647, the
    // value 214748364 may take a 7 but not an 8.
    if (digit >= base || value > limitBeforeDigit || value * base > limit - digit) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}

template <typename Int, typename Char>
std::optional<Int> Parse(std::basic_string_view<Char> text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  // At most one sign is taken: after "+", a "-" stays in the text and fails as a digit.
  const bool negative = !Skip(text, '+') && Skip(text, '-');
  constexpr uint64_t kLargest = std::numeric_limits<Int>::max();
  // Hexadecimal may fill every bit of Int, while decimal stops at its largest value, or one more
  // after a minus, which admits -2147483648 for 32 bits.
  const auto magnitude = SkipHexPrefix(text) ? ParseDigits(text, 16, 2 * kLargest + 1)
                                             : ParseDigits(text, 10, kLargest + (negative ? 1 : 0));
  if (!magnitude) return std::nullopt;
  // Negated while unsigned, where wrapping is defined; the cast then keeps the low bits, so
  // 2147483648 becomes the smallest int32_t.
  return static_cast<Int>(negative ? 0 - *magnitude : *magnitude);
}

}  // namespace

bool IsAscii(std::u16string_view text) { return AsciiLength(text) == text.size(); }
bool IsAscii(std::string_view text) { return AsciiLength(text) == text.size(); }

std::string Utf8(std::u16string_view text) {
  std::string utf8(Utf8Size(text), '\0');
  char* out = CopyAscii(TakeAscii(text), utf8.data());
  while (!text.empty()) {
    out = PutCharacter(TakeCharacter(text), out);
    out = CopyAscii(TakeAscii(text), out);
  }
  return utf8;
}

std::u16string Utf16(std::string_view utf8, char16_t invalid) {
  std::u16string text(utf8.size(), u'\0');  // no character has more units than bytes
  char16_t* out = CopyAscii(TakeAscii(utf8), text.data());
  while (!utf8.empty()) {
    out = PutCharacter(TakeCharacter(utf8, invalid), out);
    out = CopyAscii(TakeAscii(utf8), out);
  }
  // Characters of several bytes take fewer units than bytes, so the unused tail is cut off.
  text.resize(static_cast<size_t>(out - text.data()));
  return text;
}

size_t CodePage::CharacterLength(std::string_view text) const {
  const unsigned lead = CodeOf(text.front());
  // A lead byte at the very end has no partner and counts as one byte.
  if (kind == Kind::DoubleByte) return leadBytes[lead] && text.size() > 1 ? 2 : 1;
  if (kind == Kind::SingleByte || lead < 0xC2 || lead > 0xF4) return 1;
  // A broken sequence ends where a byte cannot continue it, as Utf16 reads it.
  const size_t length = std::min(text.size(), size_t{lead < 0xE0 ? 2U : lead < 0xF0 ? 3U : 4U});
  size_t taken = 1;
  while (taken < length && (CodeOf(text[taken]) & 0xC0) == 0x80) ++taken;
  return taken;
}

std::string_view BytesOf(std::u16string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

std::u16string Utf16FromBytes(std::string_view bytes) {
  std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
  // Copies bytes instead of reading units, as `bytes` may start at an odd address.
  bytes.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(char16_t));
  return text;
}

std::u16string LowerCase(std::u16string_view text) { return Changed<LowerAscii<char16_t>>(text); }
std::u16string UpperCase(std::u16string_view text) { return Changed<UpperAscii<char16_t>>(text); }
std::string LowerCase(std::string_view text) { return Changed<LowerAscii<char>>(text); }
std::string UpperCase(std::string_view text) { return Changed<UpperAscii<char>>(text); }

std::u16string_view Trim(std::u16string_view text) { return Trimmed(text); }
std::string_view Trim(std::string_view text) { return Trimmed(text); }

bool IsDecimalDigit(char16_t c) {
  // Every script has its ten digits in a row; these are the zeros beyond ASCII.
  static constexpr char16_t kZeros[] = {
      0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6,
      0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090,
      0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40,
      0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10};
  if (c < kZeros[0]) return IsAsciiDigit(c);
  // Finds the last zero not above `c`, so the table must stay ascending; the check above ensures
  // there is one. 0x0665 is 5 past 0x0660 and counts, 0x066A is 10 past and does not.
  return c - *(std::ranges::upper_bound(kZeros, c) - 1) < 10;
}

bool IsWhiteSpace(char16_t c) {
  if (c < 0x85) return c == u' ' || (c >= u'\t' && c <= u'\r');
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<int32_t> ParseInt(std::u16string_view text) { return Parse<int32_t>(text); }
std::optional<int32_t> ParseInt(std::string_view text) { return Parse<int32_t>(text); }
std::optional<int64_t> ParseInt64(std::u16string_view text) { return Parse<int64_t>(text); }
std::optional<int64_t> ParseInt64(std::string_view text) { return Parse<int64_t>(text); }

}  // namespace platform
