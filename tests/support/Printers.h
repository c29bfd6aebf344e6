// Lets GoogleTest show a UTF-16 view as text, not as a list of characters. All files of a program
// must agree on that, so the build includes this header first in each.
#pragma once

#include <iosfwd>
#include <string_view>

namespace testing::internal {

void PrintTo(std::u16string_view text, std::ostream* out);

}  // namespace testing::internal
