/*
 * Keeps the bytes in one run of address space where the size never passes the committed part, nor
 * that the reserved part. Room does the growing: it commits more in place while the reservation
 * suffices, and otherwise MoveTo copies everything to a larger one. The caller then writes into
 * the span and calls Extend, without which the bytes do not count; Append does both.
 */
#include "platform/ReservedBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/Backend.h"

namespace platform {
namespace {

constexpr size_t kStep = ReservedBuffer::kCommitStep;
constexpr size_t kCommitShare = 8;
// Beyond this no rounding is done and no reservation is tried, so no sum below can overflow.
constexpr size_t kLargest = std::numeric_limits<size_t>::max() / 4;

size_t RoundUp(size_t bytes) { return (bytes + kStep - 1) / kStep * kStep; }

}  // namespace

ReservedBuffer::ReservedBuffer(uint64_t expected) {
  // A claim of zero or beyond the limit leaves the buffer empty, and the check also keeps the cast
  // to size_t from cutting the number.
  if (expected == 0 || expected > kLargest) return;
  const size_t reserved = RoundUp(static_cast<size_t>(expected));
  // Without the address space, the bytes begin with none and grow by moving.
  fStart = static_cast<char*>(ReserveAddressSpace(reserved));
  if (fStart != nullptr) fReserved = reserved;
}

ReservedBuffer::ReservedBuffer(ReservedBuffer&& other) noexcept
    : fStart(std::exchange(other.fStart, nullptr)),
      fReserved(std::exchange(other.fReserved, 0)),
      fCommitted(std::exchange(other.fCommitted, 0)),
      fSize(std::exchange(other.fSize, 0)) {}

ReservedBuffer& ReservedBuffer::operator=(ReservedBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    fStart = std::exchange(other.fStart, nullptr);
    fReserved = std::exchange(other.fReserved, 0);
    fCommitted = std::exchange(other.fCommitted, 0);
    fSize = std::exchange(other.fSize, 0);
  }
  return *this;
}

ReservedBuffer::~ReservedBuffer() { Release(); }

std::span<char> ReservedBuffer::Room(size_t count) {
  if (count > kLargest - fSize) throw std::bad_alloc();
  const size_t needed = fSize + count;
  if (needed > fCommitted) {
    // With 65536 bytes committed and 65537 needed, this gives 131072; from 524288 committed on,
    // the eighth outgrows the fixed step.
    const size_t committed =
        RoundUp(std::max(needed, fCommitted + std::max(kStep, fCommitted / kCommitShare)));
    if (needed > fReserved) {
      const size_t reserved = RoundUp(std::max(needed, 2 * fReserved));
      MoveTo(reserved, std::min(committed, reserved));
    } else {
      // The growth step may reach past the reservation, but `needed` does not, so the cut still
      // leaves enough.
      const size_t within = std::min(committed, fReserved);
      if (!CommitAddressSpace(fStart + fCommitted, within - fCommitted)) throw std::bad_alloc();
      fCommitted = within;
    }
  }
  return {fStart + fSize, count};
}

void ReservedBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(Room(bytes.size()).data(), bytes.data(), bytes.size());
  Extend(bytes.size());
}

// The new reservation is whole before the old one is given up, so a failure leaves the bytes.
void ReservedBuffer::MoveTo(size_t reserved, size_t committed) {
  auto* const start = static_cast<char*>(ReserveAddressSpace(reserved));
  if (start == nullptr) throw std::bad_alloc();
  if (!CommitAddressSpace(start, committed)) {
    ReleaseAddressSpace(start, reserved, 0);
    throw std::bad_alloc();
  }
  if (fSize > 0) std::memcpy(start, fStart, fSize);
  Release();
  fStart = start;
  fReserved = reserved;
  fCommitted = committed;
}

// Leaves fSize alone: MoveTo calls this after copying the bytes, and their count must survive.
void ReservedBuffer::Release() noexcept {
  if (fStart != nullptr) ReleaseAddressSpace(fStart, fReserved, fCommitted);
  fStart = nullptr;
  fReserved = fCommitted = 0;
}

}  // namespace platform
