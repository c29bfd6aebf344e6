/*
 * Counts, cuts and searches UTF-8 text by characters. Skip turns a number of characters into a
 * byte offset, and Copy is built from two such skips. Both take the rule for a character's length
 * as a function, which is all that separates the plain routines from the strict ones. Searches
 * compare bytes through LinearSearch, and UTF8Pos then converts the offset into a character
 * position.
 */
#include "Brask/QM_UTF8StringUtils.h"

#include <algorithm>
#include <bit>

#include "Brask/LinearSearch.h"
#include "platform/Text.h"

namespace brask {
namespace {

using LengthRule = size_t (*)(std::string_view);

// 0 for ASCII, 1 for a continuation byte, and else the length that a lead byte announces.
size_t LeadingOnes(char byte) { return std::countl_one(static_cast<uint8_t>(byte)); }

// A count of zero or less gives offset 0, unless `s` is empty.
std::optional<size_t> Skip(std::string_view s, int64_t charCount, LengthRule lengthOf) {
  if (s.empty()) return std::nullopt;
  size_t offset = 0;
  // The rest passed on is not empty here, so either rule returns at least 1 and the loop advances.
  for (; charCount > 0 && offset < s.size(); --charCount) offset += lengthOf(s.substr(offset));
  // The plain rule can step past the end: for the two bytes E2 82 and a count of 1, the offset is
  // 3, so there is no result.
  if (charCount > 0 || offset > s.size()) return std::nullopt;
  return offset;
}

std::string_view Copy(std::string_view s, int64_t index, int32_t count, LengthRule lengthOf) {
  // An index below 1 acts like 1, and one past the end leaves an empty rest. For "aéb", index 2
  // and count 1, the first skip gives 1 and the second gives 2, which yields "é".
  const std::string_view rest = s.substr(Skip(s, index - 1, lengthOf).value_or(s.size()));
  return rest.substr(0, Skip(rest, count, lengthOf).value_or(rest.size()));
}

}  // namespace

size_t UTF8LeadByteLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto lead = static_cast<uint8_t>(s[0]);
  // Continuation bytes, C0, C1, FE and FF cannot lead a character and count as one byte each. E2
  // starts with three one bits and gives 3.
  return lead < 0xC2 || lead > 0xFD ? 1 : LeadingOnes(s[0]);
}

size_t UTF8CharByteLength(std::string_view s) {
  if (s.empty()) return 0;
  const size_t length = LeadingOnes(s[0]);
  // A sequence that is cut short or broken counts its first byte alone, so E2 82 41 is three
  // characters here but one by the lead byte.
  if (length < 2 || length > 4 || length > s.size()) return 1;
  const std::string_view tail = s.substr(1, length - 1);
  const auto continues = [](char byte) { return LeadingOnes(byte) == 1; };
  return std::all_of(tail.begin(), tail.end(), continues) ? length : 1;
}

std::optional<size_t> UTF8SkipChars(std::string_view s, int32_t charCount) {
  return Skip(s, charCount, UTF8LeadByteLength);
}

std::optional<size_t> UTF8SkipCharsStrict(std::string_view s, int32_t charCount) {
  return Skip(s, charCount, UTF8CharByteLength);
}

int32_t UTF8Length(std::string_view s) {
  int32_t count = 0;
  for (size_t at = 0; at < s.size(); at += UTF8LeadByteLength(s.substr(at))) ++count;
  return count;
}

int32_t UTF8BufLength(const char* bytes, int32_t byteCount) {
  return byteCount < 1 ? 0 : UTF8Length({bytes, static_cast<size_t>(byteCount)});
}

std::string_view UTF8Copy(std::string_view s, int32_t index, int32_t count) {
  return Copy(s, index, count, UTF8LeadByteLength);
}

std::string_view UTF8CopyStrict(std::string_view s, int32_t index, int32_t count) {
  return Copy(s, index, count, UTF8CharByteLength);
}

std::string UTF8Trim(std::string_view s) {
  return platform::Utf8(platform::Utf16(platform::Trim(s)));
}

int32_t UTF8Pos(std::string_view sub, std::string_view s) {
  const size_t at = LinearSearch(s, sub);
  // In "aéb", "b" is found at byte 3; the two characters before it give position 3.
  return at == std::string_view::npos ? 0 : UTF8Length(s.substr(0, at)) + 1;
}

UTF8Split UTF8SplitAtCharPos(std::string_view s, int32_t charPos, int32_t charLen) {
  if (charPos < 1 || charPos == INT32_MAX) return {.left = s};
  return {UTF8CopyStrict(s, 1, charPos - 1),
          Copy(s, int64_t{charPos} + charLen, INT32_MAX, UTF8CharByteLength), true};
}

// Cuts by bytes: counting characters would miss the delimiter after a malformed sequence.
UTF8Split UTF8SplitString(std::string_view s, std::string_view delim) {
  const size_t at = LinearSearch(s, delim);
  if (at == std::string_view::npos) return {.left = s};
  return {s.substr(0, at), s.substr(at + delim.size()), true};
}

}  // namespace brask
