#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace platform {

// A file name as Linux takes it. One with a zero character becomes the empty one, which no file
// has.
inline std::string NativePath(std::u16string_view name) {
  std::string path = Utf8(name);
  if (path.find('\0') != path.npos) return {};
  std::ranges::replace(path, '\\', '/');
  return path;
}

}  // namespace platform
