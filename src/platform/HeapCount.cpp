#include "platform/HeapCount.h"

#include <atomic>

namespace platform::heap_count {
namespace {

// Constant-initialized, so that an allocation made before main is counted too.
constinit std::atomic<int64_t> gHeapBytes = 0;
constinit std::atomic<int64_t> gPeakHeapBytes = 0;

void RaisePeak(int64_t now) {
  int64_t peak = gPeakHeapBytes.load(std::memory_order_relaxed);
  while (now > peak &&
         !gPeakHeapBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void HandedOut(size_t bytes) {
  const auto signedBytes = static_cast<int64_t>(bytes);
  RaisePeak(gHeapBytes.fetch_add(signedBytes, std::memory_order_relaxed) + signedBytes);
}

void TakenBack(size_t bytes) {
  gHeapBytes.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

// The store may undo a rise that a block handed out meanwhile made; the second look puts back
// what is still held.
void RestartPeak() {
  gPeakHeapBytes.store(gHeapBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
  RaisePeak(gHeapBytes.load(std::memory_order_relaxed));
}

Counts Current() {
  return {.now = gHeapBytes.load(std::memory_order_relaxed),
          .peak = gPeakHeapBytes.load(std::memory_order_relaxed)};
}

}  // namespace platform::heap_count
