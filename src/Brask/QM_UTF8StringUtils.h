// UTF-8 text, counted in characters from 1. Everything takes time linear in its input and stays
// inside it, whatever the bytes are. A view in a result points into the argument.
//
// A character's length comes from its lead byte alone, or, in the "Strict" routines, from a lead
// byte with all its continuation bytes. The two agree on well-formed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brask {

inline constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";
constexpr bool HasUTF8BOM(std::string_view s) { return s.starts_with(kUTF8BOM); }

// The bytes of the first character of `s`, 0 for an empty `s`: 1 to 6 by its lead byte, which may
// be more than `s` has, and 1 to 4 by the strict rule.
size_t UTF8LeadByteLength(std::string_view s);
size_t UTF8CharByteLength(std::string_view s);

// The 0-based byte offset after `charCount` characters. Nothing when `s` is empty or ends earlier.
std::optional<size_t> UTF8SkipChars(std::string_view s, int32_t charCount);
std::optional<size_t> UTF8SkipCharsStrict(std::string_view s, int32_t charCount);

// A last character that is cut short counts.
int32_t UTF8Length(std::string_view s);
int32_t UTF8BufLength(const char* bytes, int32_t byteCount);

// Up to `count` characters from character `index`.
std::string_view UTF8Copy(std::string_view s, int32_t index, int32_t count);
std::string_view UTF8CopyStrict(std::string_view s, int32_t index, int32_t count);

// Without the codes up to 32 at either end. Bytes that are not UTF-8 become U+FFFD.
std::string UTF8Trim(std::string_view s);

// The first `sub` in `s`, matched byte for byte; 0 when there is none or `sub` is empty.
int32_t UTF8Pos(std::string_view sub, std::string_view s);

// Without the delimiter, `left` is the whole text and `right` is empty.
struct UTF8Split {
  std::string_view left, right;
  bool found = false;
};

// Around the `charLen` characters at `charPos`; one below 1 or of INT32_MAX stands for "not found".
UTF8Split UTF8SplitAtCharPos(std::string_view s, int32_t charPos, int32_t charLen);

// Around the first `delim`, matched byte for byte.
UTF8Split UTF8SplitString(std::string_view s, std::string_view delim);

}  // namespace brask
