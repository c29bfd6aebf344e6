// Typed reads and writes, the message block that every shared-memory port carries, and a stream
// over a fixed block of memory. Integers are little-endian. One thread at a time uses a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Stream.h"

namespace brask {

// A message block is 160 UTF-16LE units: the text's length, the text, and spaces.
inline constexpr size_t kMessageBlockSize = 320;
inline constexpr size_t kMaxMessageLength = kMessageBlockSize / 2 - 1;

class TbkStream : public platform::Stream {
 public:
  // These raise EReadError when the stream has too few bytes. A count below 1 reads nothing.
  uint8_t ReadByte();
  std::string ReadBytes(int32_t count);
  int32_t ReadInteger();
  // A 32-bit length, then the bytes. A length beyond what the stream still holds raises at once,
  // before anything is allocated; a stream without a size is read in pieces as the bytes come.
  std::string ReadLBytes();

  // As many of `count` bytes as one read gives.
  std::string ReadUTF8String(int32_t count);

  // The text of one block; empty, with a warning, when its length is 0. Raises EReadError, having
  // consumed what there was, when the stream has less than a block.
  std::u16string ReadUnicodeString320();

  // These do not report a short write. WriteUTF8String logs an exception in place of raising it.
  void WriteByte(uint8_t value);
  void WriteBytes(std::string_view bytes);
  void WriteLBytes(std::string_view bytes);
  void WriteUTF8String(std::string_view s);

  // False, and logged, on failure.
  bool WriteInteger(int32_t value);

  // Writes one block with one call. True when the stream took all of it; an empty text is not sent.
  // Raises EAssertionFailed for a text longer than kMaxMessageLength, and nothing else.
  bool WriteUnicodeString320(std::u16string_view value);
};

// A stream over memory that it does not own. It never grows: counts are cut at the block's end.
class TbkCustomMemStream : public TbkStream {
 public:
  explicit TbkCustomMemStream(std::span<std::byte> block) : fBlock(block) {}

  std::byte* Memory() const { return fBlock.data(); }

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  // The position stays within 0 to INT32_MAX, and may lie past the end.
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(fBlock.size()); }

 private:
  std::span<std::byte> Advance(size_t count);

  std::span<std::byte> fBlock;
  size_t fPosition = 0;
};

}  // namespace brask
