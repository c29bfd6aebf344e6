// Makes text safe to show between the tags of an HTML page, in time linear in the input.
#pragma once

#include <cstdint>
#include <string>

namespace brask {

// The triangles that stand in for "<" and ">".
inline constexpr char16_t kSafeLT = u'\u25C0';
inline constexpr char16_t kSafeGT = u'\u25B6';

// Removes every U+200B. Returns the 1-based position of the first, or 0.
int32_t RemoveZeroWidthSpaces(std::u16string& s);

// Replaces the angle brackets that could open or close a tag, and returns how many. Those of
// comparisons such as "a < b", "x<5" and "a > b" stay.
int32_t ReplaceTagBrackets(std::u16string& s, char16_t chLT, char16_t chGT);

}  // namespace brask
