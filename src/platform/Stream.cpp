/*
 * Builds whole transfers on the partial Read and Write of a stream, and implements a stream over a
 * string. In memory the position may lie beyond the end: a read there gives nothing, and a write
 * first fills the gap.
 */
#include "platform/Stream.h"

#include <array>

#include "platform/Error.h"

namespace platform {
namespace {

size_t CheckedPosition(int64_t position) {
  if (position < 0) throw EStreamError(u"Position before the beginning of the stream");
  return static_cast<size_t>(position);
}

}  // namespace

int64_t Stream::GetSize() {
  const int64_t position = Position();
  const int64_t size = Seek(0, SeekOrigin::End);
  // Finding the end moved the position, so it is put back.
  SetPosition(position);
  return size;
}

void Stream::ReadBuffer(void* buffer, size_t count) {
  for (size_t done = 0; done < count;) {
    const size_t moved = Read(static_cast<char*>(buffer) + done, count - done);
    if (moved == 0) throw EReadError(u"Stream read error");
    done += moved;
  }
}

void Stream::WriteBuffer(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t moved = Write(bytes.data(), bytes.size());
    if (moved == 0) throw EWriteError(u"Stream write error");
    bytes.remove_prefix(moved);
  }
}

std::string Stream::ReadToEnd() {
  std::string bytes;
  std::array<char, 4096> chunk;
  while (const size_t count = Read(chunk.data(), chunk.size())) bytes.append(chunk.data(), count);
  return bytes;
}

size_t MemoryStream::Read(void* buffer, size_t count) {
  if (fPosition >= fBytes.size()) return 0;
  const size_t moved = fBytes.copy(static_cast<char*>(buffer), count, fPosition);
  fPosition += moved;
  return moved;
}

size_t MemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // With 3 bytes held and position 5, this adds two zeros before the new bytes.
  if (fPosition > fBytes.size()) fBytes.resize(fPosition);
  // Overwrites what is there and appends the rest: 4 bytes at position 3 of 5 replace two and make
  // the size 7.
  fBytes.replace(fPosition, count, static_cast<const char*>(buffer), count);
  fPosition += count;
  return count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  if (origin == SeekOrigin::Current) offset += static_cast<int64_t>(fPosition);
  if (origin == SeekOrigin::End) offset += GetSize();
  fPosition = CheckedPosition(offset);
  return offset;
}

// Seek from the end relies on this override; the inherited version would call Seek again without
// end.
int64_t MemoryStream::GetSize() { return static_cast<int64_t>(fBytes.size()); }

void MemoryStream::SetSize(int64_t size) {
  fBytes.resize(CheckedPosition(size));
  if (fPosition > fBytes.size()) fPosition = fBytes.size();
}

}  // namespace platform
