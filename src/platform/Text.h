// Encodings, characters, and numbers as text. Everything here is safe on any thread and takes time
// linear in its input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::u16string_view kCrLf = u"\r\n";

bool IsAscii(std::u16string_view text);
bool IsAscii(std::string_view text);

// A lone surrogate becomes U+FFFD; each sequence of bytes that is not UTF-8 becomes `invalid`.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view utf8, char16_t invalid = u'\uFFFD');

// To and from the system's ANSI code page, which on Linux is 1252. A character that the code page
// lacks becomes "?".
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view text);

// How a code page makes characters of bytes, so that its text can be cut between them and each
// piece converted on its own as it would be within the whole.
struct CodePage {
  enum class Kind { SingleByte, DoubleByte, Utf8 };
  Kind kind = Kind::SingleByte;
  std::array<bool, 256> leadBytes{};  // of a double-byte code page: those that begin two bytes

  // The length in bytes of the character that begins `text`, which is not empty: a lead byte and
  // what may follow it of its character. A byte that begins none stands alone.
  size_t CharacterLength(std::string_view text) const;
};

// The ANSI code page, which stays the same while the process runs.
const CodePage& AnsiCodePage();

// The code units of `text` as little-endian bytes, without copying them.
std::string_view BytesOf(std::u16string_view text);
// The reverse; an odd last byte is dropped.
std::u16string Utf16FromBytes(std::string_view bytes);

// The first half of a surrogate pair.
constexpr bool IsHighSurrogate(char16_t c) { return (c & 0xFC00) == 0xD800; }

template <typename Char>
constexpr bool IsAsciiDigit(Char c) {
  return c >= '0' && c <= '9';
}

// These change the letters A to Z and a to z only.
template <typename Char>
constexpr Char LowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}
template <typename Char>
constexpr Char UpperAscii(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - ('a' - 'A')) : c;
}
std::u16string LowerCase(std::u16string_view text);
std::u16string UpperCase(std::u16string_view text);
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);

// `text` without the blanks and control characters (codes up to 32) at either end.
std::u16string_view Trim(std::u16string_view text);
std::string_view Trim(std::string_view text);

// By Unicode category: a decimal digit of any script; a space, line or paragraph separator, or one
// of the controls 9 to 13 and U+0085.
bool IsDecimalDigit(char16_t c);
bool IsWhiteSpace(char16_t c);
// Of any script, by the system's tables. Half of a surrogate pair is neither.
bool IsLetterOrDigit(char16_t c);

// Orders two texts as the user's locale does, ignoring case: negative, zero or positive. The Linux
// back end orders ASCII text as an English Windows does.
int CompareTextForLocale(std::u16string_view a, std::u16string_view b);

// Reads leading spaces, an optional sign, then decimal digits, or hexadecimal ones after "$" or
// "0x" (which may fill all the bits: "$FFFFFFFF" is -1). Nothing when anything else is in the text
// or the number does not fit.
std::optional<int32_t> ParseInt(std::u16string_view text);
std::optional<int32_t> ParseInt(std::string_view text);
std::optional<int64_t> ParseInt64(std::u16string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);

}  // namespace platform
