// UTF-16 text in the character type that Windows declares, and back.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

inline std::u16string FromWide(std::wstring_view text) { return {text.begin(), text.end()}; }

}  // namespace platform
