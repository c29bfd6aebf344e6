#pragma once

#include <string>

namespace services {

// A value that is always usable, if only as a default, and what went wrong on the way to it.
template <typename Value>
struct Result {
  Value value{};
  std::u16string errorText;  // empty when all went well
};

using TextResult = Result<std::u16string>;

}  // namespace services
