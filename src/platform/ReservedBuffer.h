// Bytes that grow at their end without moving, for a body whose length is claimed before it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Reserves address space for the bytes that are expected, and commits memory for it only as the
// bytes fill it, in steps of kCommitStep and of an eighth of what is committed, whichever is more.
// So it commits at most an eighth more than the room asked of it and one step, and a client that
// claims much and sends little costs what it sent. Committed memory is counted with the heap
// (platform::CountHeapOf).
//
// Where there is not so much address space, or the bytes outgrow what was expected, it moves to a
// larger reservation, and holds both for that moment. It belongs to one thread at a time.
class ReservedBuffer {
 public:
  static constexpr size_t kCommitStep = 65536;

  // Holds nothing, and reserves nothing.
  ReservedBuffer() = default;
  // Reserves room for `expected` bytes, and commits none of it.
  explicit ReservedBuffer(uint64_t expected);
  ReservedBuffer(ReservedBuffer&& other) noexcept;
  ReservedBuffer& operator=(ReservedBuffer&& other) noexcept;
  ~ReservedBuffer();

  // Where `count` more bytes can be written after those held; Extend then takes them. Raises
  // std::bad_alloc when the system has no memory for them, and the bytes held stay as they were.
  // It invalidates the views given before only when it moves.
  std::span<char> Room(size_t count);
  // Takes `count` bytes of the room last given, which have been written.
  void Extend(size_t count) { fSize += count; }
  void Append(std::string_view bytes);

  std::string_view View() const { return {fStart, fSize}; }
  size_t Size() const { return fSize; }
  size_t Committed() const { return fCommitted; }

 private:
  void MoveTo(size_t reserved, size_t committed);
  void Release() noexcept;

  char* fStart = nullptr;
  size_t fReserved = 0;
  size_t fCommitted = 0;
  size_t fSize = 0;
};

}  // namespace platform
