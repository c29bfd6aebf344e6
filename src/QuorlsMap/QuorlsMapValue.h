// A setting's value. A read gives the type that its default has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorl {

using TQuorlValue = std::variant<std::u16string, bool, int32_t, int64_t, double>;

// Booleans are "True" and "False". Numbers have a decimal point, whatever the locale.
std::u16string ValueToText(const TQuorlValue& value);

// `text` as a value of the type of `model`; nothing when it is none. A Boolean is "true" or
// "false" in any letter case, or a number, of which only zero is false.
std::optional<TQuorlValue> ValueFromText(std::u16string_view text, const TQuorlValue& model);

std::u16string_view ValueTypeName(const TQuorlValue& value);

}  // namespace quorl
