// What stands around the name of a placeholder in a template: (~APPID~).
#pragma once

#include <string_view>

namespace services {

inline constexpr std::u16string_view kMacroPrefix = u"(~";
inline constexpr std::u16string_view kMacroSuffix = u"~)";

}  // namespace services
