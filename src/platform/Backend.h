// What the portable half of this layer needs of a back end, beyond the public headers. Nothing
// outside the layer includes this.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace platform {

// The short names in the user's locale; empty where the English ones apply.
std::u16string LocaleMonthName(std::chrono::month month);
std::u16string LocaleDayName(std::chrono::weekday day);

// The handle of a file, or kNoHandle with the reason in SystemErrorCode.
inline constexpr intptr_t kNoHandle = -1;
intptr_t OpenFileHandle(std::u16string_view name, FileMode mode, FileShare share);

// A file may carry any date, but FileTime spans only 292 years either side of 1970. One beyond that
// becomes the nearest that fits.
FileTime FileTimeOf(std::chrono::seconds since1970, std::chrono::nanoseconds fraction);

// Creates one folder. False, with the reason in SystemErrorCode, also when it exists.
bool CreateFolder(std::u16string_view name);

// The bare names of one kind in a folder, without "." and "..". Raises EOSError.
enum class EntryKind { File, Folder };
std::vector<std::u16string> ListEntries(std::u16string_view folder, EntryKind kind);

// A file that any number of processes add to, and that takes no part in share modes.
class AppendOnlyFile {
 public:
  // Creates the file when it is missing. Null on failure.
  static std::unique_ptr<AppendOnlyFile> Open(std::u16string_view name);
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;
  ~AppendOnlyFile();

  // The bytes stay together, whoever else appends. False when the system refuses them.
  bool Append(std::string_view bytes);

 private:
  explicit AppendOnlyFile(intptr_t handle) : fHandle(handle) {}

  intptr_t fHandle;
};

// A TCP connection to this machine, on which no call ever waits.
class LoopbackSocket {
 public:
  // Starts to connect; a failure shows in Send.
  explicit LoopbackSocket(uint16_t port);
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  // How many of the bytes were taken, which is 0 while the connection is being made or is full.
  // Nothing when it has failed.
  std::optional<size_t> Send(std::string_view bytes);

 private:
  intptr_t fHandle;
};

// Address space for `bytes`, none of it committed; null when there is not so much. `bytes` is a
// multiple of ReservedBuffer::kCommitStep, and so are the ranges committed within it.
void* ReserveAddressSpace(size_t bytes);
// Commits the range, readable and writable, and counts it with the heap. False when the system has
// no memory for it.
bool CommitAddressSpace(void* at, size_t bytes);
// Gives back a reservation whole, of which `committed` bytes were committed.
void ReleaseAddressSpace(void* at, size_t reserved, size_t committed) noexcept;

}  // namespace platform
