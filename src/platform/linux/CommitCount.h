// How this back end counts the memory that it commits beside the heap. A program that counts the
// heap (platform_heap_count) defines the function and exports it, so that a library that it loads
// counts into the same figures; elsewhere it is null, and nothing is counted.
#pragma once

#include <cstdint>

// Negative for memory given back. Safe on any thread, and never allocates.
extern "C" [[gnu::weak]] void VelmorCountCommitted(int64_t bytes);

namespace platform {

inline void CountCommitted(int64_t bytes) {
  if (VelmorCountCommitted != nullptr) VelmorCountCommitted(bytes);
}

}  // namespace platform
