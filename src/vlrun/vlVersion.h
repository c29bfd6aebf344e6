#pragma once

#include <string_view>

namespace vlrun {

inline constexpr std::u16string_view kVersionText = u"v3.274";

}  // namespace vlrun
