#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/ReservedBuffer.h"

namespace platform {
namespace {

TEST(CountHeapOf, CountsWhatALoadedModuleTakesUntouchedWithItsPeak) {
  constexpr int64_t kSize = 1 << 20;
  constexpr int64_t kRounding = 4096;  // that the heap may add to a block
  const std::u16string fileName =
      Concat(FolderOf(ProgramFileName()), u"platform_probe", kLibrarySuffix);
  const Library library(fileName);
  const auto take = library.Export<char* (*)(size_t)>("TakeBlock");
  const auto giveBack = library.Export<void (*)(char*)>("GiveBack");

  CountHeapOf(fileName);
  const ResourceUsage before = CurrentResourceUsage();
  char* const block = take(kSize);
  const ResourceUsage holding = CurrentResourceUsage();
  giveBack(block);
  const ResourceUsage after = CurrentResourceUsage();
  EXPECT_GE(holding.heapBytes - before.heapBytes, kSize);
  EXPECT_LT(holding.heapBytes - before.heapBytes, kSize + kRounding);
  EXPECT_EQ(after.heapBytes, before.heapBytes);
  EXPECT_GE(after.peakHeapBytes - before.heapBytes, kSize);

  // Counting again starts the peak afresh.
  CountHeapOf(fileName);
  EXPECT_EQ(CurrentResourceUsage().peakHeapBytes, after.heapBytes);
}

// Committed, not touched: on Windows through the module's imports, on Linux through this program.
TEST(CountHeapOf, CountsWhatALoadedModuleCommitsBesideTheHeap) {
  constexpr int64_t kSize = 8 << 20;
  constexpr int64_t kRounding = 4096;  // the buffer's own object, from the heap
  const std::u16string fileName =
      Concat(FolderOf(ProgramFileName()), u"platform_probe", kLibrarySuffix);
  const Library library(fileName);
  const auto take = library.Export<ReservedBuffer* (*)(size_t)>("TakeReserved");
  const auto giveBack = library.Export<void (*)(ReservedBuffer*)>("GiveBackReserved");

  CountHeapOf(fileName);
  const ResourceUsage before = CurrentResourceUsage();
  ReservedBuffer* const buffer = take(kSize);
  const ResourceUsage holding = CurrentResourceUsage();
  giveBack(buffer);
  const ResourceUsage after = CurrentResourceUsage();
  EXPECT_GE(holding.heapBytes - before.heapBytes, kSize);
  EXPECT_LT(holding.heapBytes - before.heapBytes, kSize + kRounding);
  EXPECT_EQ(after.heapBytes, before.heapBytes);
}

}  // namespace
}  // namespace platform
