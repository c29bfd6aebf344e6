/*
 * Carries out the platform's file and folder operations with Win32 calls. Names pass through
 * NativePath on their way to the system, and handles travel as intptr_t until a call needs a
 * HANDLE. The stream methods and ListEntries raise exceptions, while most other functions report
 * failure by their result and leave the reason in the thread's last error. That error must
 * therefore be read before another call can replace it.
 */
#include "platform/File.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "platform/Backend.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

using FileTicks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
// File times count from 1601, 134,774 days of 86,400 seconds before 1970.
constexpr std::chrono::seconds kFrom1601To1970{11'644'473'600};
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name with a zero character becomes the empty one, which no file has.
std::wstring NativePath(std::u16string_view name) {
  // Otherwise c_str() would end at the zero, and the call would act on a file with a shorter name.
  if (name.find(u'\0') != name.npos) return {};
  std::wstring path = Wide(name);
  std::ranges::replace(path, L'/', L'\\');
  return path;
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// kNoHandle on failure.
intptr_t Open(std::u16string_view name, DWORD access, DWORD share, DWORD disposition,
              DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return reinterpret_cast<intptr_t>(
      CreateFileW(NativePath(name).c_str(), access, share, nullptr, disposition, flags, nullptr));
}

// CREATE_ALWAYS empties a file that is there, while CREATE_NEW fails on it. Modes not listed need
// an existing file.
DWORD DispositionOf(FileMode mode) {
  switch (mode) {
    case FileMode::Create: return CREATE_ALWAYS;
    case FileMode::CreateNew: return CREATE_NEW;
    case FileMode::OpenOrCreate: return OPEN_ALWAYS;
    default: return OPEN_EXISTING;
  }
}

// As much of `count` as one call can move.
DWORD Portion(size_t count) { return static_cast<DWORD>(std::min<size_t>(count, 1 << 30)); }

// The high half is widened first, as a 32-bit value cannot be shifted by 32. Joined(1, 5) is
// 4,294,967,301.
uint64_t Joined(DWORD high, DWORD low) { return uint64_t{high} << 32 | low; }

// The Win32 call is made as the argument, so its error is still the last one when it is read here.
template <typename Error>
void OrRaise(bool succeeded) {
  if (!succeeded) throw Error(SystemErrorText(GetLastError()));
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A folder gives nothing, just like a missing name, so FileExists, FileSize and FileWriteTime
// treat both alike.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> StatusOfFile(std::u16string_view name) {
  WIN32_FILE_ATTRIBUTE_DATA status;
  if (!GetFileAttributesExW(NativePath(name).c_str(), GetFileExInfoStandard, &status) ||
      IsFolder(status.dwFileAttributes)) {
    return std::nullopt;
  }
  return status;
}

// Removes a file, a link, or a folder with all in it. Raises EOSError for a folder that cannot be
// listed.
bool RemoveEntry(const std::u16string& name) {
  const std::wstring path = NativePath(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // An entry that is already gone, perhaps since it was listed, counts as removed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsNotFoundError(GetLastError());
  if (!IsFolder(attributes)) return DeleteFileW(path.c_str());
  // A folder that is a link or junction is not entered, so the files it leads to stay; only the
  // link itself is removed below.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    for (const EntryKind kind : {EntryKind::File, EntryKind::Folder}) {
      for (const std::u16string& entry : ListEntries(name, kind)) {
        // The first failure ends the work, and what was removed before it stays removed.
        // ListEntries has finished its listing by now, so the deletions do not disturb it.
        if (!RemoveEntry(WithTrailingDelimiter(name) + entry)) return false;
      }
    }
  }
  return RemoveDirectoryW(path.c_str());
}

}  // namespace

// Neither kind of sharing lets others delete or rename the file while the handle is open.
intptr_t OpenFileHandle(std::u16string_view name, FileMode mode, FileShare share) {
  return Open(name, mode == FileMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
              share == FileShare::Read ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE,
              DispositionOf(mode));
}

bool IsNotFoundError(uint32_t code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool IsAlreadyExistsError(uint32_t code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

FileStream::~FileStream() { CloseHandle(AsHandle(fHandle)); }

// Returns 0 at the end of the file. One call moves at most 1 GiB, so a request for 3 GiB comes
// back short and the caller has to go on from the returned count.
size_t FileStream::Read(void* buffer, size_t count) {
  DWORD moved = 0;
  OrRaise<EReadError>(ReadFile(AsHandle(fHandle), buffer, Portion(count), &moved, nullptr));
  return moved;
}

size_t FileStream::Write(const void* buffer, size_t count) {
  DWORD moved = 0;
  OrRaise<EWriteError>(WriteFile(AsHandle(fHandle), buffer, Portion(count), &moved, nullptr));
  return moved;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  const DWORD method = origin == SeekOrigin::Beginning ? FILE_BEGIN
                       : origin == SeekOrigin::Current ? FILE_CURRENT
                                                       : FILE_END;
  LARGE_INTEGER position;
  OrRaise<EStreamError>(
      SetFilePointerEx(AsHandle(fHandle), {.QuadPart = offset}, &position, method));
  return position.QuadPart;
}

int64_t FileStream::GetSize() {
  LARGE_INTEGER size;
  OrRaise<EStreamError>(GetFileSizeEx(AsHandle(fHandle), &size));
  return size.QuadPart;
}

void FileStream::SetSize(int64_t size) {
  // This moves the end of the file but not the position. If the position is 100 and the size
  // becomes 40, the position is then set to 40, so that the next write leaves no gap.
  FILE_END_OF_FILE_INFO end = {.EndOfFile = {.QuadPart = size}};
  OrRaise<EStreamError>(
      SetFileInformationByHandle(AsHandle(fHandle), FileEndOfFileInfo, &end, sizeof end));
  if (Position() > size) SetPosition(size);
}

std::unique_ptr<OutgoingFile> OutgoingFile::Open(std::u16string_view name, bool deleteOnClose) {
  // An overlapped handle keeps no position of its own, so each read has to name its offset, as
  // ReadHandleAt does.
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                           FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED;
  intptr_t handle = platform::Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                   kFlags | (deleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0));
  // Another holds the file without allowing it to be deleted, as a scanner may for a moment, or the
  // file is read-only. It can still be sent.
  const bool removeByName =
      handle == kNoHandle && deleteOnClose &&
      (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED);
  if (removeByName)
    handle = platform::Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, kFlags);
  if (handle == kNoHandle) return nullptr;
  std::unique_ptr<OutgoingFile> outgoing(new OutgoingFile(handle));
  // Set only when Windows will not delete the file itself; Close goes by whether this name is
  // empty.
  if (removeByName) outgoing->fNameToRemove = name;
  return outgoing;
}

bool OutgoingFile::Close() noexcept {
  if (fHandle == kNoHandle) return true;
  // The handle must be closed before the deletion, because it was opened without FILE_SHARE_DELETE
  // and would block it. The exchange makes a second Close do nothing and return true.
  CloseHandle(AsHandle(std::exchange(fHandle, kNoHandle)));
  if (fNameToRemove.empty()) return true;
  try {
    // A file that someone else has deleted meanwhile is as good as removed. Building the path can
    // run out of memory, which must not leave a noexcept method.
    return DeleteFileW(NativePath(fNameToRemove).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<uint64_t> SizeOfHandle(void* handle) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return std::nullopt;
  return size.QuadPart;
}

std::optional<size_t> ReadHandleAt(void* handle, uint64_t offset, void* buffer, size_t count) {
  // Each call has its own event, so that reads running at once on one handle do not wake each
  // other. Closing it keeps the last error for the caller.
  const OwnedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return std::nullopt;
  OVERLAPPED request{};
  // The offset is split into halves: 4,294,967,301 becomes 5 here and 1 in OffsetHigh.
  request.Offset = static_cast<DWORD>(offset);
  request.OffsetHigh = static_cast<DWORD>(offset >> 32);
  request.hEvent = done.get();
  const bool started = ReadFile(handle, buffer, Portion(count), nullptr, &request) ||
                       GetLastError() == ERROR_IO_PENDING;
  DWORD moved = 0;
  // Waits until the read has ended, since the system uses `request` and `buffer` up to then.
  if (started && GetOverlappedResult(handle, &request, &moved, TRUE)) return moved;
  // Reading at or past the end is no failure but yields 0 bytes.
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  return std::nullopt;
}

std::unique_ptr<AppendOnlyFile> AppendOnlyFile::Open(std::u16string_view name) {
  const intptr_t handle =
      platform::Open(name, GENERIC_READ | FILE_APPEND_DATA, kShareAll, OPEN_ALWAYS);
  if (handle == kNoHandle) return nullptr;
  return std::unique_ptr<AppendOnlyFile>(new AppendOnlyFile(handle));
}

AppendOnlyFile::~AppendOnlyFile() { CloseHandle(AsHandle(fHandle)); }

// Appending is one step on a local disk, but not on a network share or under Wine. So writers take
// turns by a lock (which needs read access) on a byte that no file reaches and no reader meets.
bool AppendOnlyFile::Append(std::string_view bytes) {
  const HANDLE file = AsHandle(fHandle);
  OVERLAPPED turn{};
  turn.OffsetHigh = MAXLONG;
  // Waits until the other writers are done. If the lock cannot be had at all, the bytes are
  // written without it.
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
  DWORD moved = 0;
  const bool written = WriteFile(file, bytes.data(), Portion(bytes.size()), &moved, nullptr);
  if (locked) UnlockFileEx(file, 0, 1, 0, &turn);
  // A short write gives false, although its first bytes are in the file by then.
  return written && moved == bytes.size();
}

bool FileExists(std::u16string_view name) { return StatusOfFile(name).has_value(); }

bool FolderExists(std::u16string_view name) {
  const DWORD attributes = GetFileAttributesW(NativePath(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && IsFolder(attributes);
}

std::optional<FileTime> FileWriteTime(std::u16string_view name) {
  const auto status = StatusOfFile(name);
  if (!status) return std::nullopt;
  const FILETIME& written = status->ftLastWriteTime;
  const FileTicks since1601(Joined(written.dwHighDateTime, written.dwLowDateTime));
  // Splits the ticks of 100 ns into whole seconds and a rest: 25,000,000 ticks become 2 s and
  // 5,000,000 ticks.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since1601);
  return FileTimeOf(seconds - kFrom1601To1970, since1601 - seconds);
}

std::optional<uint64_t> FileSize(std::u16string_view name) {
  const auto status = StatusOfFile(name);
  if (!status) return std::nullopt;
  return Joined(status->nFileSizeHigh, status->nFileSizeLow);
}

bool SetFileWriteTime(std::u16string_view name, FileTime time) {
  const intptr_t handle = Open(name, FILE_WRITE_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  if (handle == kNoHandle) return false;
  const OwnedHandle file(AsHandle(handle));
  // The reverse of FileWriteTime, with anything finer than 100 ns rounded down. A count of 0 since
  // the epoch becomes 116,444,736,000,000,000 ticks.
  const int64_t ticks =
      (std::chrono::floor<FileTicks>(time.time_since_epoch()) + kFrom1601To1970).count();
  const FILETIME written = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetFileTime(file.get(), nullptr, nullptr, &written);
}

bool RemoveFile(std::u16string_view name) { return DeleteFileW(NativePath(name).c_str()); }

// Replaces a file that already has the new name. A file cannot be moved to another volume this
// way, as copying is not allowed for.
bool RenameFile(std::u16string_view from, std::u16string_view to) {
  return MoveFileExW(NativePath(from).c_str(), NativePath(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool CreateFolder(std::u16string_view name) {
  return CreateDirectoryW(NativePath(name).c_str(), nullptr);
}

bool RemoveFolderTree(std::u16string_view name) {
  try {
    return RemoveEntry(std::u16string(WithoutTrailingDelimiter(name)));
  } catch (const EOSError& error) {
    // Puts the error of the failed listing back, so that callers find the reason where the other
    // failures leave it.
    SetLastError(error.ErrorCode());
    return false;
  }
}

std::vector<std::u16string> ListEntries(std::u16string_view folder, EntryKind kind) {
  const std::wstring path = NativePath(WithTrailingDelimiter(folder));
  // With an empty path the pattern would be a mere `*`, which lists the current folder.
  if (path.empty()) throw EOSError(ERROR_PATH_NOT_FOUND);
  WIN32_FIND_DATAW entry;
  const HANDLE first = FindFirstFileExW((path + L'*').c_str(), FindExInfoBasic, &entry,
                                        FindExSearchNameMatch, nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};  // an empty drive has not even "."
    throw EOSError(GetLastError());
  }
  // A search handle is closed by FindClose, not CloseHandle, so OwnedHandle does not fit.
  const std::unique_ptr<void, decltype(&FindClose)> listing(first, FindClose);
  std::vector<std::u16string> names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L".." &&
        IsFolder(entry.dwFileAttributes) == (kind == EntryKind::Folder)) {
      names.push_back(FromWide(name));
    }
  } while (FindNextFileW(listing.get(), &entry));
  // FindNextFileW returns false both at the end and on failure. A listing that broke off raises
  // instead of passing for a complete one.
  if (GetLastError() != ERROR_NO_MORE_FILES) throw EOSError(GetLastError());
  return names;
}

std::u16string SystemTempFolder() {
  std::array<wchar_t, MAX_PATH + 1> buffer;
  const DWORD size = GetTempPathW(buffer.size(), buffer.data());
  // If the text fits, the call returns its length without the closing zero, at most 260; if not,
  // the size it would need.
  if (size >= buffer.size()) return {};
  return WithTrailingDelimiter(FromWide({buffer.data(), size}));
}

}  // namespace platform
