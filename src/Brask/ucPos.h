// Searching and comparing UTF-16 text. Positions are 1-based. "CI" ignores the case of the letters
// A to Z only. Everything takes time linear in its input.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Text.h"

namespace brask {

// The first `sub` in `s` at or after `offset`. 0 when there is none, when `sub` is empty, and when
// `offset` is not a position in `s`.
int32_t PosCIEx(std::u16string_view sub, std::u16string_view s, int32_t offset);
inline int32_t PosCI(std::u16string_view sub, std::u16string_view s) { return PosCIEx(sub, s, 1); }

// The last `ch` in `s`; -1, not 0, when there is none.
int32_t LastCharPos(std::u16string_view s, char16_t ch);

bool SameText(std::u16string_view a, std::u16string_view b);

constexpr char16_t UpCaseASCII(char16_t ch) { return platform::UpperAscii(ch); }

}  // namespace brask
