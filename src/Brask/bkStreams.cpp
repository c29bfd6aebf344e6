#include "Brask/bkStreams.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/Error.h"
#include "platform/Format.h"

namespace brask {

using platform::Concat;
using platform::Format;
using platform::SeekOrigin;

static_assert(std::endian::native == std::endian::little, "numbers are streamed as they are held");

namespace {

// What a stream that cannot tell its size is read in: memory grows only as bytes arrive.
constexpr size_t kReadPiece = 64 * 1024;

// Null for a stream without position, such as a connection.
std::optional<int64_t> BytesLeft(platform::Stream& stream) {
  const int64_t position = stream.Position();
  const int64_t size = position < 0 ? -1 : stream.GetSize();
  if (size < 0) return std::nullopt;
  return std::max<int64_t>(size - position, 0);
}

}  // namespace

uint8_t TbkStream::ReadByte() {
  uint8_t value = 0;
  ReadBuffer(&value, sizeof value);
  return value;
}

std::string TbkStream::ReadBytes(int32_t count) {
  std::string bytes(std::max(count, 0), '\0');
  ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

int32_t TbkStream::ReadInteger() {
  int32_t value = 0;
  ReadBuffer(&value, sizeof value);
  return value;
}

std::string TbkStream::ReadLBytes() {
  const int32_t count = ReadInteger();
  if (count < 1) return {};
  const std::optional<int64_t> left = BytesLeft(*this);
  // The length comes from another process, and must not cost memory that its bytes do not back.
  if (left && count > *left) {
    throw platform::EReadError(Format(u"ReadLBytes: length %d, with %d bytes left", count, *left));
  }
  if (left) return ReadBytes(count);
  std::string bytes;
  while (bytes.size() < static_cast<size_t>(count)) {
    const size_t done = bytes.size();
    bytes.resize(done + std::min(static_cast<size_t>(count) - done, kReadPiece));
    ReadBuffer(bytes.data() + done, bytes.size() - done);
  }
  return bytes;
}

std::string TbkStream::ReadUTF8String(int32_t count) {
  if (count < 1) return {};
  std::string bytes(count, '\0');
  bytes.resize(Read(bytes.data(), bytes.size()));
  return bytes;
}

std::u16string TbkStream::ReadUnicodeString320() {
  char16_t block[kMessageBlockSize / 2];
  ReadBuffer(block, sizeof block);
  const size_t length = static_cast<uint8_t>(block[0]);
  if (length == 0) LogWarning(u"ReadUnicodeString320: Length 0");
  return {block + 1, std::min(length, kMaxMessageLength)};
}

void TbkStream::WriteByte(uint8_t value) { Write(&value, sizeof value); }

void TbkStream::WriteBytes(std::string_view bytes) {
  if (!bytes.empty()) Write(bytes.data(), bytes.size());
}

void TbkStream::WriteLBytes(std::string_view bytes) {
  WriteInteger(static_cast<int32_t>(bytes.size()));
  WriteBytes(bytes);
}

void TbkStream::WriteUTF8String(std::string_view s) {
  try {
    WriteBytes(s);
  } catch (const std::exception& error) {
    LogMethodException({}, u"WriteUTF8String", error);
  }
}

bool TbkStream::WriteInteger(int32_t value) {
  try {
    WriteBuffer({reinterpret_cast<const char*>(&value), sizeof value});
    return true;
  } catch (const std::exception& error) {
    LogError(Format(u"WriteInteger; %s; could not stream %d", platform::MessageOf(error), value));
    return false;
  }
}

bool TbkStream::WriteUnicodeString320(std::u16string_view value) {
  if (value.empty()) return false;
  if (value.size() > kMaxMessageLength) {
    LogProgrammerError(
        Format(u"WriteUnicodeString320: Longer than %d: %s", 2 * kMaxMessageLength, value));
    throw platform::EAssertionFailed(Format(u"Length %d, Value [%s]", value.size() + 1, value));
  }
  std::u16string block = Concat(static_cast<char16_t>(value.size()), value);
  block.resize(kMessageBlockSize / 2, u' ');
  try {
    const size_t written = Write(block.data(), kMessageBlockSize);
    if (written != kMessageBlockSize && written != 0) {
      LogProgrammerError(Format(u"Wrote other than %d/0: %d", kMessageBlockSize, written));
    }
    return written == kMessageBlockSize;
  } catch (const std::exception& error) {
    LogMethodException({}, u"WriteUnicodeString320", error);
    return false;
  }
}

size_t TbkCustomMemStream::Read(void* buffer, size_t count) {
  const std::span<std::byte> part = Advance(count);
  std::copy(part.begin(), part.end(), static_cast<std::byte*>(buffer));
  return part.size();
}

size_t TbkCustomMemStream::Write(const void* buffer, size_t count) {
  const std::span<std::byte> part = Advance(count);
  std::copy_n(static_cast<const std::byte*>(buffer), part.size(), part.begin());
  return part.size();
}

int64_t TbkCustomMemStream::Seek(int64_t offset, SeekOrigin origin) {
  auto base = static_cast<int64_t>(fPosition);
  switch (origin) {
    case SeekOrigin::Beginning: base = 0; break;
    case SeekOrigin::Current: break;
    case SeekOrigin::End: base = GetSize(); break;
    default: return base;
  }
  const int64_t position = base + std::clamp(offset, -base, INT32_MAX - base);
  fPosition = position;
  return position;
}

// Moves past as many of the next `count` bytes as the block has, and returns them.
std::span<std::byte> TbkCustomMemStream::Advance(size_t count) {
  if (fPosition >= fBlock.size()) return {};
  const auto part = fBlock.subspan(fPosition, std::min(count, fBlock.size() - fPosition));
  fPosition += part.size();
  return part;
}

}  // namespace brask
