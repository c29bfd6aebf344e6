// A mapping as another program sees it: by name, without the classes under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/NamedObjects.h"

namespace test {

class RawMemory {
 public:
  RawMemory(std::u16string_view name, size_t size)
      : fMapping(name, size), fBytes(reinterpret_cast<char*>(fMapping.MapView(size))) {}

  std::string Bytes(size_t offset, size_t count) const { return {fBytes + offset, count}; }

  int32_t Int(size_t offset) const {
    int32_t value = 0;
    std::memcpy(&value, fBytes + offset, sizeof value);
    return value;
  }

  void SetInt(size_t offset, int32_t value) { std::memcpy(fBytes + offset, &value, sizeof value); }

 private:
  platform::Mapping fMapping;
  char* fBytes;
};

}  // namespace test
