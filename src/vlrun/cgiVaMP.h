#pragma once

#include <string>
#include <string_view>

namespace vlrun {

// The [Accept] section for the server variable HTTP_ACCEPT: first the parameters as they stand,
// then a line "type=Yes" for each type. Empty for an empty value.
std::u16string BuildAcceptSection(std::u16string_view accept);

}  // namespace vlrun
