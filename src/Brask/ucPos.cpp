#include "Brask/ucPos.h"

#include <algorithm>
#include <utility>

#include "Brask/LinearSearch.h"

namespace brask {
namespace {

constexpr size_t kNotFound = std::u16string_view::npos;
constexpr auto kSameChar = [](char16_t a, char16_t b) { return UpCaseASCII(a) == UpCaseASCII(b); };

}  // namespace

int32_t PosCIEx(std::u16string_view sub, std::u16string_view s, int32_t offset) {
  if (offset < 1 || std::cmp_greater(offset, s.size())) return 0;
  const size_t at = LinearSearch(s.substr(offset - 1), sub, kSameChar);
  return at == kNotFound ? 0 : offset + static_cast<int32_t>(at);
}

int32_t LastCharPos(std::u16string_view s, char16_t ch) {
  const size_t at = s.rfind(ch);
  return at == kNotFound ? -1 : static_cast<int32_t>(at + 1);
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), kSameChar);
}

}  // namespace brask
