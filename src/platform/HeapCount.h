// The count of what the heap hands out and takes back, and its peak, for CurrentResourceUsage and
// CountHeapOf. Each back end feeds it from what it can see of the heap: the global operator new on
// Linux, a module's imports of the C runtime's heap on Windows; and from the memory committed
// beside the heap, such as a ReservedBuffer's. Until then it stays 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::heap_count {

// Safe on any thread, and from within an allocator: none of these allocates.
void HandedOut(size_t bytes);
void TakenBack(size_t bytes);

// Starts the peak again at the count now.
void RestartPeak();

struct Counts {
  int64_t now = 0;
  int64_t peak = 0;
};
Counts Current();

}  // namespace platform::heap_count
