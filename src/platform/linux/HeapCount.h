// The count of what the global operator new hands out, for CurrentResourceUsage. Only a program
// that links platform_heap_count replaces the operator, and so counts; elsewhere the count stays 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::heap_count {

// Safe on any thread, and from within operator new: neither allocates.
void HandedOut(size_t bytes);
void TakenBack(size_t bytes);

struct Counts {
  uint64_t now = 0;
  uint64_t peak = 0;
};
Counts Current();

}  // namespace platform::heap_count
