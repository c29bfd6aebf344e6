#pragma once

#include <string_view>

namespace vlrun {

inline constexpr std::u16string_view kVersionText = u"v3.274";
inline constexpr std::u16string_view kBuildDate = u"05/29/2018";

}  // namespace vlrun
