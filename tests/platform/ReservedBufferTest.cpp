#include "platform/ReservedBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <random>
#include <string>

namespace platform {
namespace {

constexpr size_t kStep = ReservedBuffer::kCommitStep;

// Bytes of every value, so that nothing can pass for them by chance.
std::string Noise(size_t size) {
  std::mt19937 random(static_cast<uint32_t>(size));
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// What a buffer may commit for the bytes it holds: an eighth more, and one step.
size_t MostCommitted(size_t size) { return size + size / 8 + kStep; }

TEST(ReservedBuffer, CommitsAsItFillsAndNeverMoves) {
  constexpr size_t kExpected = 4 << 20;
  const std::string bytes = Noise(kExpected);
  for (const size_t piece : {size_t{1}, size_t{4099}, size_t{32768}, size_t{1'000'000}}) {
    ReservedBuffer buffer(kExpected);
    EXPECT_EQ(buffer.Committed(), 0u);
    const char* start = nullptr;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      buffer.Append(std::string_view(bytes).substr(at, piece));
      if (start == nullptr) start = buffer.View().data();
      ASSERT_EQ(buffer.View().data(), start) << piece;
      ASSERT_GE(buffer.Committed(), buffer.Size()) << piece;
      ASSERT_LE(buffer.Committed(), MostCommitted(buffer.Size())) << piece << " at " << at;
    }
    EXPECT_EQ(buffer.View(), bytes) << piece;
    EXPECT_LE(buffer.Committed(), kExpected) << piece;
  }
}

TEST(ReservedBuffer, GrowsByMovingBeyondItsRoomOrWithoutAddressSpace) {
  const std::string bytes = Noise(1 << 20);
  constexpr size_t kPiece = 40'000;
  // Nothing expected; less than comes; more than any address space holds.
  for (const uint64_t expected : {uint64_t{0}, uint64_t{100}, uint64_t{1} << 62}) {
    ReservedBuffer buffer(expected);
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
      buffer.Append(std::string_view(bytes).substr(at, kPiece));
      ASSERT_GE(buffer.Committed(), buffer.Size()) << expected;
    }
    EXPECT_EQ(buffer.View(), bytes) << expected;

    ReservedBuffer moved = std::move(buffer);
    EXPECT_EQ(moved.View(), bytes) << expected;
    EXPECT_EQ(buffer.Size(), 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(buffer.Committed(), 0u);
  }
}

TEST(ReservedBuffer, RoomThatCannotBeHadLeavesTheBytes) {
  for (const uint64_t expected : {uint64_t{1} << 20, uint64_t{1} << 62}) {
    ReservedBuffer buffer(expected);
    buffer.Append("abc");
    const size_t committed = buffer.Committed();
    // Too much for any address space, and too much to count.
    for (const size_t count : {size_t{1} << 61, SIZE_MAX - 1}) {
      EXPECT_THROW(buffer.Room(count), std::bad_alloc) << expected;
      EXPECT_EQ(buffer.View(), "abc");
      EXPECT_EQ(buffer.Committed(), committed);
    }
    buffer.Append("def");
    EXPECT_EQ(buffer.View(), "abcdef");
  }
}

}  // namespace
}  // namespace platform
