// Files and folders. The functions are safe on any thread. A name that holds a zero character
// names no file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

namespace platform {

using FileTime = std::chrono::system_clock::time_point;

enum class FileMode {
  Read,         // an existing file
  ReadWrite,    // an existing file
  Create,       // for writing; an existing file is emptied
  CreateNew,    // for writing; fails when the name is taken
  OpenOrCreate  // for writing; an existing file is kept, and the position is 0
};

// What others may do with the file while it is open. An opening fails at once when it asks for
// more than an earlier one allows, or allows less than an earlier one does. This holds within a
// process too. Neither allows the file to be opened for deletion on close. On Linux it binds only
// programs that use this layer, an open file can be removed or
// renamed, and a reader may get at a new file before its creator does, and then finds it empty.
enum class FileShare { Read, ReadWrite };

// An open file. Read and Write raise EReadError and EWriteError, with the system's reason, when the
// system refuses them.
class FileStream final : public Stream {
 public:
  // Raises EFileStreamError with the name and the reason.
  FileStream(std::u16string_view name, FileMode mode, FileShare share);
  ~FileStream() override;

  // Null in place of the exception; the reason is in SystemErrorCode.
  static std::unique_ptr<FileStream> TryOpen(std::u16string_view name, FileMode mode,
                                             FileShare share);

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;
  std::string ReadToEnd() override;

 private:
  explicit FileStream(intptr_t handle) : fHandle(handle) {}

  intptr_t fHandle;
};

// Whether a failed opening failed because the file or its folder is not there, or because the name
// is taken.
bool IsNotFoundError(uint32_t code);
bool IsAlreadyExistsError(uint32_t code);

// A file opened for the web server to send: for overlapped, sequential reading, and with others
// allowed only to read.
class OutgoingFile {
 public:
  // Null when it cannot be opened; the reason is in SystemErrorCode. With `deleteOnClose` the file
  // goes when it is closed. While another opening that does not allow that holds it (a scanner or
  // a backup agent that looks at a new file does), or where Windows keeps a read-only file from
  // being deleted, it is opened all the same and removed by name once closed; on Windows that
  // removal fails if the other still holds it then, or if the file is read-only.
  static std::unique_ptr<OutgoingFile> Open(std::u16string_view name, bool deleteOnClose);
  OutgoingFile(const OutgoingFile&) = delete;
  OutgoingFile& operator=(const OutgoingFile&) = delete;
  ~OutgoingFile() { Close(); }

  // Closes the file. False when it was to go and is still there, as when its removal by name
  // fails; true otherwise, and from a second call.
  bool Close() noexcept;

  // The Windows handle, or the Linux descriptor. Valid while this object lives.
  void* Handle() const { return reinterpret_cast<void*>(fHandle); }

 private:
  explicit OutgoingFile(intptr_t handle) : fHandle(handle) {}

  intptr_t fHandle;
  std::u16string fNameToRemove;  // where the system does not delete it on close by itself
};

// The web server's side of an OutgoingFile. Nothing on failure; 0 bytes at the end of the file.
std::optional<uint64_t> SizeOfHandle(void* handle);
std::optional<size_t> ReadHandleAt(void* handle, uint64_t offset, void* buffer, size_t count);

// False for a folder.
bool FileExists(std::u16string_view name);
bool FolderExists(std::u16string_view name);

// Nothing when the file is not there.
std::optional<FileTime> FileWriteTime(std::u16string_view name);
std::optional<uint64_t> FileSize(std::u16string_view name);

// These return false on failure, with the reason in SystemErrorCode.
bool SetFileWriteTime(std::u16string_view name, FileTime time);
bool RemoveFile(std::u16string_view name);
bool RenameFile(std::u16string_view from, std::u16string_view to);  // replaces `to`
bool CreateFolders(std::u16string_view name);  // with its parents; true when it exists afterwards
bool RemoveFolderTree(std::u16string_view name);  // true when it is gone; follows no links

// The bare names of the files directly in `folder` that match `pattern`, in which "*" stands for
// any text and letter case does not count. Both raise EOSError when the folder cannot be listed.
std::vector<std::u16string> ListFiles(std::u16string_view folder, std::u16string_view pattern);
std::vector<std::u16string> ListFolders(std::u16string_view folder);

// The system's folder for temporary files, with its delimiter.
std::u16string SystemTempFolder();

}  // namespace platform
