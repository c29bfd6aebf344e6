// A substring search whose time is linear also for hostile input, which that of find() is not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace brask {

// The 0-based offset of the first `pattern` in `text`, or npos, as also for an empty pattern.
template <typename Char, typename Equal = std::equal_to<Char>>
size_t LinearSearch(std::basic_string_view<Char> text, std::basic_string_view<Char> pattern,
                    Equal equal = {}) {
  constexpr size_t kNotFound = std::basic_string_view<Char>::npos;
  if (pattern.empty() || pattern.size() > text.size()) return kNotFound;

  // Up to this length, trying every start is bounded well enough and needs no table.
  constexpr size_t kShortPattern = 16;
  if (pattern.size() <= kShortPattern) {
    const auto hit = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), equal);
    return hit == text.end() ? kNotFound : static_cast<size_t>(hit - text.begin());
  }

  // Knuth-Morris-Pratt: border[i] is the longest proper prefix of pattern[0..i] that also ends it.
  std::vector<size_t> border(pattern.size());
  const auto extend = [&](size_t matched, Char next) {
    while (matched > 0 && !equal(next, pattern[matched])) matched = border[matched - 1];
    return equal(next, pattern[matched]) ? matched + 1 : 0;
  };
  for (size_t i = 1; i < pattern.size(); ++i) border[i] = extend(border[i - 1], pattern[i]);
  for (size_t i = 0, matched = 0; i < text.size(); ++i) {
    matched = extend(matched, text[i]);
    if (matched == pattern.size()) return i + 1 - matched;
  }
  return kNotFound;
}

}  // namespace brask
