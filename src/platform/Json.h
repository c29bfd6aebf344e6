// Checks, compacts and escapes JSON text. Safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The JSON text `utf8` on one line, without the white space between its tokens; the order of
// members and the texts of numbers stay. Any depth of nesting is fine. Raises EConvertError when
// the text is not JSON, escapes half a surrogate pair, or has a number beyond 1e4932.
std::string CompactJson(std::string_view utf8);

// `text` as it must stand between the quotes of a JSON string.
std::u16string EscapeJson(std::u16string_view text);

}  // namespace platform
