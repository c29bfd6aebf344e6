#include "Brask/ucString.h"

#include <algorithm>
#include <iterator>

#include "Brask/ucPos.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace brask {
namespace {

template <typename Char>
int32_t LeadingHexValue(std::basic_string_view<Char> s) {
  uint32_t value = 0;
  for (const Char c : s) {
    const Char lower = platform::LowerAscii(c);
    if (platform::IsAsciiDigit(c)) {
      value = value * 16 + (c - '0');
    } else if (lower >= 'a' && lower <= 'f') {
      value = value * 16 + (lower - 'a' + 10);
    } else {
      break;
    }
  }
  return static_cast<int32_t>(value);
}

}  // namespace

Split SplitAtPos(std::u16string_view s, int32_t pos, int32_t delimLen) {
  if (pos < 1 || pos == INT32_MAX) return {.left = s};
  const int64_t rightStart = std::clamp<int64_t>(int64_t{pos} - 1 + delimLen, 0, std::ssize(s));
  return {s.substr(0, pos - 1), s.substr(rightStart), true};
}

Split SplitString(std::u16string_view s, std::u16string_view delim) {
  return SplitAtPos(s, PosCI(delim, s), static_cast<int32_t>(delim.size()));
}

Split3 SplitString3(std::u16string_view s, std::u16string_view delim) {
  const Split first = SplitString(s, delim);
  const Split rest = SplitString(first.right, delim);
  return {first.left, rest.left, rest.right, rest.found};
}

Split4 SplitString4(std::u16string_view s, std::u16string_view delim) {
  const Split3 first = SplitString3(s, delim);
  const Split rest = SplitString(first.c, delim);
  return {first.a, first.b, rest.left, rest.right, rest.found};
}

std::u16string_view LeftOfCI(std::u16string_view delim, std::u16string_view s) {
  return SplitString(s, delim).left;
}

std::u16string_view RightOfCI(std::u16string_view delim, std::u16string_view s) {
  const Split split = SplitString(s, delim);
  return split.found ? split.right : s;
}

std::u16string_view RightOfChar(char16_t ch, std::u16string_view s) {
  return RightOfCI({&ch, 1}, s);
}

std::u16string DigitsOnly(std::u16string_view s) {
  std::u16string digits;
  std::copy_if(s.begin(), s.end(), std::back_inserter(digits), platform::IsDecimalDigit);
  return digits;
}

int32_t ReplaceChar(std::u16string& s, char16_t oldCh, char16_t newCh) {
  const auto count = static_cast<int32_t>(std::count(s.begin(), s.end(), oldCh));
  std::replace(s.begin(), s.end(), oldCh, newCh);
  return count;
}

std::u16string ReplaceCharCopy(std::u16string_view s, char16_t oldCh, char16_t newCh) {
  std::u16string copy(s);
  ReplaceChar(copy, oldCh, newCh);
  return copy;
}

std::u16string ReplaceAllCI(std::u16string_view s, std::u16string_view find,
                            std::u16string_view replacement) {
  std::u16string result;
  result.reserve(s.size());
  Split split = SplitString(s, find);
  for (; split.found; split = SplitString(split.right, find)) {
    result.append(split.left).append(replacement);
  }
  result.append(split.left);
  return result;
}

int32_t HexToInt(std::u16string_view s) { return LeadingHexValue(s); }

int32_t HexToInt(std::string_view s) { return LeadingHexValue(s); }

std::u16string StripLongPathPrefix(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = uR"(\\?\)";
  constexpr std::u16string_view kUnc = u"UNC";
  if (!name.starts_with(kPrefix)) return std::u16string(name);
  name.remove_prefix(kPrefix.size());
  if (!SameText(name.substr(0, kUnc.size()), kUnc)) return std::u16string(name);
  return platform::Concat(u'\\', name.substr(kUnc.size()));
}

const std::u16string& ThisModuleFileName() { return platform::ModuleFileName(); }

std::u16string ModuleFileNameNoPrefix() { return StripLongPathPrefix(ThisModuleFileName()); }

}  // namespace brask
