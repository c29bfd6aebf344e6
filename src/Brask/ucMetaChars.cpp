#include "Brask/ucMetaChars.h"

#include "platform/Text.h"

namespace brask {

using platform::IsDecimalDigit;
using platform::IsWhiteSpace;

int32_t RemoveZeroWidthSpaces(std::u16string& s) {
  constexpr char16_t kZeroWidthSpace = u'\u200B';
  const size_t first = s.find(kZeroWidthSpace);
  if (first == std::u16string::npos) return 0;
  std::erase(s, kZeroWidthSpace);
  return static_cast<int32_t>(first + 1);
}

int32_t ReplaceTagBrackets(std::u16string& s, char16_t chLT, char16_t chGT) {
  int32_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool opens =
        s[i] == u'<' && i + 1 < s.size() && !IsWhiteSpace(s[i + 1]) && !IsDecimalDigit(s[i + 1]);
    const bool closes = s[i] == u'>' && i > 0 && !IsWhiteSpace(s[i - 1]);
    if (opens || closes) {
      s[i] = opens ? chLT : chGT;
      ++count;
    }
  }
  return count;
}

}  // namespace brask
