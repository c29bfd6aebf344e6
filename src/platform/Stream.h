// The base of all byte streams, and a stream in memory. One thread at a time uses a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

enum class SeekOrigin { Beginning, Current, End };

class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  // Both return the number of bytes moved, which may be less than `count`.
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;

  // Returns the new position. Files and memory raise EStreamError for one before the beginning.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

  // By default the size is found by seeking, and cannot be set. Where it can, new bytes are zeros
  // and a position beyond the new end moves to it.
  virtual int64_t GetSize();
  virtual void SetSize(int64_t /*size*/) {}

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::Beginning); }

  // Move all the bytes, or raise EReadError or EWriteError as soon as a call moves none.
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(std::string_view bytes);

  // Everything from the position to the end.
  virtual std::string ReadToEnd();
};

// Grows as it is written; starts at position 0.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : fBytes(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;

  const std::string& Bytes() const { return fBytes; }

 private:
  std::string fBytes;
  size_t fPosition = 0;
};

}  // namespace platform
