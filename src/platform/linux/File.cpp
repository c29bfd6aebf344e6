#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <utility>

#include "platform/Backend.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/NativePath.h"

namespace platform {
namespace {

constexpr mode_t kFilePermissions = 0666;
constexpr mode_t kFolderPermissions = 0777;

int Fd(intptr_t handle) { return static_cast<int>(handle); }
int Fd(void* handle) { return Fd(reinterpret_cast<intptr_t>(handle)); }

Descriptor Open(const std::string& path, int flags) {
  return Descriptor(
      Uninterrupted([&] { return open(path.c_str(), flags | O_CLOEXEC, kFilePermissions); }));
}

Descriptor Failure(int error) {
  errno = error;
  return Descriptor();
}

// Beyond any byte of a file. Every opening holds a read lock on the first, since none allows the
// file to be deleted while it is open; one that deletes the file on close holds a read lock on the
// second, and no other opening may come while it does. A reader cannot take a write lock, so these
// are tested, not taken.
constexpr off_t kOpenedByte = std::numeric_limits<off_t>::max() - 2;
constexpr off_t kDeletingByte = kOpenedByte + 1;

// A share mode is one lock, which belongs to the opening and ends with it:
//
//                FileShare::Read             FileShare::ReadWrite
//   reader       read lock on everything     none
//   writer       write lock on everything    write lock on a byte that is its own
//
// "Everything" ends before kOpenedByte.
struct flock LockFor(const Descriptor& file, int type, FileShare share) {
  static const off_t firstOwnByte = off_t{getpid()} << 32;
  const bool everything = share == FileShare::Read;
  return {.l_type = static_cast<int16_t>(type),
          .l_whence = SEEK_SET,
          .l_start = everything ? 0 : firstOwnByte + file.Get(),
          .l_len = everything ? kOpenedByte : 1};
}

struct flock ByteLock(int type, off_t byte) {
  return {.l_type = static_cast<int16_t>(type), .l_whence = SEEK_SET, .l_start = byte, .l_len = 1};
}

// Whether an opening other than this one holds a read lock on the byte.
bool IsHeldByOthers(const Descriptor& file, off_t byte) {
  struct flock lock = ByteLock(F_WRLCK, byte);
  return fcntl(file.Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool TryLock(const Descriptor& file, struct flock lock) {
  if (Uninterrupted([&] { return fcntl(file.Get(), F_OFD_SETLK, &lock); }) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) errno = EBUSY;
  return false;
}

Descriptor MarkedOpened(Descriptor file) {
  if (!file) return file;
  if (IsHeldByOthers(file, kDeletingByte)) return Failure(EBUSY);
  if (!TryLock(file, ByteLock(F_RDLCK, kOpenedByte))) return Descriptor();
  return file;
}

// Creating and locking are two steps. A reader that gets in between must not fail the creator, who
// waits for it to leave; a writer that does is as good as having been first.
bool LockAsCreator(const Descriptor& file, struct flock lock) {
  if (TryLock(file, lock)) return true;
  struct flock holder = lock;
  if (errno != EBUSY || fcntl(file.Get(), F_OFD_GETLK, &holder) != 0) return false;
  return holder.l_type != F_WRLCK &&
         Uninterrupted([&] { return fcntl(file.Get(), F_OFD_SETLKW, &lock); }) == 0;
}

Descriptor OpenReader(const std::string& path, FileShare share) {
  Descriptor file = Open(path, O_RDONLY);
  struct stat status {};
  if (!file || fstat(file.Get(), &status) != 0) return Descriptor();
  if (S_ISDIR(status.st_mode)) return Failure(EISDIR);
  if (share == FileShare::Read && !TryLock(file, LockFor(file, F_RDLCK, share))) {
    return Descriptor();
  }
  return MarkedOpened(std::move(file));
}

Descriptor OpenWriter(const std::string& path, int flags, FileShare share) {
  Descriptor file = Open(path, O_RDWR | flags);
  if (!file) return file;
  const struct flock lock = LockFor(file, F_WRLCK, share);
  if ((flags & O_CREAT) != 0 ? LockAsCreator(file, lock) : TryLock(file, lock)) {
    return MarkedOpened(std::move(file));
  }
  return Descriptor();
}

// Not O_TRUNC: that would empty the file before its holders have had their say.
Descriptor CreateOrEmpty(const std::string& path, FileShare share) {
  Descriptor file = OpenWriter(path, O_CREAT | O_EXCL, share);
  if (file || errno != EEXIST) return file;
  file = OpenWriter(path, 0, share);
  if (!file && errno == ENOENT) file = OpenWriter(path, O_CREAT, share);  // removed meanwhile
  if (file && Uninterrupted([&] { return ftruncate(file.Get(), 0); }) != 0) return Descriptor();
  return file;
}

Descriptor OpenOrCreate(const std::string& path, FileShare share) {
  Descriptor file = OpenWriter(path, 0, share);
  if (file || errno != ENOENT) return file;
  return OpenWriter(path, O_CREAT, share);
}

Descriptor OpenFile(const std::string& path, FileMode mode, FileShare share) {
  switch (mode) {
    case FileMode::Read: return OpenReader(path, share);
    case FileMode::ReadWrite: return OpenWriter(path, 0, share);
    case FileMode::Create: return CreateOrEmpty(path, share);
    case FileMode::CreateNew: return OpenWriter(path, O_CREAT | O_EXCL, share);
    case FileMode::OpenOrCreate: return OpenOrCreate(path, share);
  }
  return Failure(EINVAL);
}

// The result of a call on an open file; raises when that tells of a failure.
template <typename Error, typename Result>
Result OrRaise(Result result) {
  if (result < 0) throw Error(SystemErrorText(SystemErrorCode()));
  return result;
}

std::optional<struct stat> StatusOfFile(std::u16string_view name) {
  struct stat status {};
  if (stat(NativePath(name).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
  return status;
}

std::optional<EntryKind> KindOf(DIR* folder, const dirent& entry) {
  if (entry.d_type == DT_REG) return EntryKind::File;
  if (entry.d_type == DT_DIR) return EntryKind::Folder;
  struct stat status {};
  if (fstatat(dirfd(folder), entry.d_name, &status, 0) != 0) return std::nullopt;
  return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::File;
}

// Null at the end.
const dirent* NextEntry(DIR* folder) {
  errno = 0;
  const dirent* entry = readdir(folder);
  if (entry == nullptr && errno != 0) throw EOSError(SystemErrorCode());
  return entry;
}

}  // namespace

intptr_t OpenFileHandle(std::u16string_view name, FileMode mode, FileShare share) {
  return OpenFile(NativePath(name), mode, share).Release();
}

bool IsNotFoundError(uint32_t code) { return code == ENOENT || code == ENOTDIR; }
bool IsAlreadyExistsError(uint32_t code) { return code == EEXIST; }

// Closing alone would leave the lock to any child that has been forked and not yet executed.
FileStream::~FileStream() {
  const struct flock everything = {.l_type = F_UNLCK, .l_whence = SEEK_SET};
  fcntl(Fd(fHandle), F_OFD_SETLK, &everything);
  close(Fd(fHandle));
}

size_t FileStream::Read(void* buffer, size_t count) {
  return OrRaise<EReadError>(Uninterrupted([&] { return read(Fd(fHandle), buffer, count); }));
}

size_t FileStream::Write(const void* buffer, size_t count) {
  return OrRaise<EWriteError>(Uninterrupted([&] { return write(Fd(fHandle), buffer, count); }));
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  return OrRaise<EStreamError>(lseek(Fd(fHandle), offset, whence));
}

int64_t FileStream::GetSize() {
  struct stat status {};
  OrRaise<EStreamError>(fstat(Fd(fHandle), &status));
  return status.st_size;
}

void FileStream::SetSize(int64_t size) {
  OrRaise<EStreamError>(Uninterrupted([&] { return ftruncate(Fd(fHandle), size); }));
  if (Position() > size) SetPosition(size);
}

std::unique_ptr<OutgoingFile> OutgoingFile::Open(std::u16string_view name, bool deleteOnClose) {
  std::string path = NativePath(name);
  Descriptor file = OpenReader(path, FileShare::Read);
  if (!file) return nullptr;
  // Refused while another holds the file, as a scanner may for a moment. The file goes all the
  // same, since Linux removes an open file.
  if (deleteOnClose && !IsHeldByOthers(file, kOpenedByte)) {
    TryLock(file, ByteLock(F_RDLCK, kDeletingByte));
  }
  std::unique_ptr<OutgoingFile> outgoing(new OutgoingFile(file.Release()));
  if (deleteOnClose) outgoing->fNameToRemove = name;
  return outgoing;
}

bool OutgoingFile::Close() noexcept {
  if (fHandle == -1) return true;
  bool gone = true;
  if (!fNameToRemove.empty()) {
    try {
      gone = unlink(NativePath(fNameToRemove).c_str()) == 0 || errno == ENOENT;
    } catch (const std::bad_alloc&) {
      gone = false;
    }
  }
  close(Fd(std::exchange(fHandle, -1)));
  return gone;
}

std::optional<uint64_t> SizeOfHandle(void* handle) {
  struct stat status {};
  if (fstat(Fd(handle), &status) != 0) return std::nullopt;
  return status.st_size;
}

std::optional<size_t> ReadHandleAt(void* handle, uint64_t offset, void* buffer, size_t count) {
  const ssize_t moved =
      Uninterrupted([&] { return pread(Fd(handle), buffer, count, static_cast<off_t>(offset)); });
  if (moved < 0) return std::nullopt;
  return moved;
}

std::unique_ptr<AppendOnlyFile> AppendOnlyFile::Open(std::u16string_view name) {
  Descriptor file = platform::Open(NativePath(name), O_WRONLY | O_APPEND | O_CREAT);
  if (!file) return nullptr;
  return std::unique_ptr<AppendOnlyFile>(new AppendOnlyFile(file.Release()));
}

AppendOnlyFile::~AppendOnlyFile() { close(Fd(fHandle)); }

bool AppendOnlyFile::Append(std::string_view bytes) {
  return Uninterrupted([&] { return write(Fd(fHandle), bytes.data(), bytes.size()); }) ==
         std::ssize(bytes);
}

bool FileExists(std::u16string_view name) { return StatusOfFile(name).has_value(); }

bool FolderExists(std::u16string_view name) {
  struct stat status {};
  return stat(NativePath(name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<FileTime> FileWriteTime(std::u16string_view name) {
  const auto status = StatusOfFile(name);
  if (!status) return std::nullopt;
  return FileTimeOf(std::chrono::seconds(status->st_mtim.tv_sec),
                    std::chrono::nanoseconds(status->st_mtim.tv_nsec));
}

std::optional<uint64_t> FileSize(std::u16string_view name) {
  const auto status = StatusOfFile(name);
  if (!status) return std::nullopt;
  return status->st_size;
}

bool SetFileWriteTime(std::u16string_view name, FileTime time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const timespec accessAndWrite[] = {{.tv_nsec = UTIME_OMIT},
                                     {.tv_sec = seconds.time_since_epoch().count(),
                                      .tv_nsec = std::chrono::nanoseconds(time - seconds).count()}};
  return utimensat(AT_FDCWD, NativePath(name).c_str(), accessAndWrite, 0) == 0;
}

bool RemoveFile(std::u16string_view name) { return unlink(NativePath(name).c_str()) == 0; }

bool RenameFile(std::u16string_view from, std::u16string_view to) {
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool CreateFolder(std::u16string_view name) {
  return mkdir(NativePath(name).c_str(), kFolderPermissions) == 0;
}

bool RemoveFolderTree(std::u16string_view name) {
  std::error_code error;
  // With its delimiter, the name of a link would stand for the folder behind it.
  std::filesystem::remove_all(NativePath(WithoutTrailingDelimiter(name)), error);
  errno = error.value();
  return !error;
}

std::vector<std::u16string> ListEntries(std::u16string_view folder, EntryKind kind) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(NativePath(folder).c_str()), closedir);
  if (!listing) throw EOSError(SystemErrorCode());
  std::vector<std::u16string> names;
  while (const dirent* entry = NextEntry(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && KindOf(listing.get(), *entry) == kind) {
      names.push_back(Utf16(name));
    }
  }
  return names;
}

std::u16string SystemTempFolder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') return u"/tmp/";
  return Concat(WithoutTrailingDelimiter(Utf16(folder)), u'/');
}

}  // namespace platform
