/*
 * Builds the portable file operations on the back end's primitives: opening with or without an
 * exception, reading to the end, creating folders with their parents, and listing by pattern.
 * Failures travel through the thread's last system error, so that code must be read before another
 * system call can replace it.
 */
#include "platform/File.h"

#include <algorithm>
#include <array>

#include "platform/Backend.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Each piece between stars takes the first place where it fits, so nothing is ever tried twice.
bool Matches(std::u16string_view name, std::u16string_view pattern) {
  size_t star = pattern.find(u'*');
  if (star == pattern.npos) return name == pattern;
  if (!name.starts_with(pattern.substr(0, star))) return false;
  name.remove_prefix(star);
  pattern.remove_prefix(star + 1);
  while ((star = pattern.find(u'*')) != pattern.npos) {
    const size_t at = name.find(pattern.substr(0, star));
    if (at == name.npos) return false;
    name.remove_prefix(at + star);
    pattern.remove_prefix(star + 1);
  }
  // The last piece must fit in what the earlier ones left over: "ab*b" does not match "ab", whose
  // only b is already used.
  return name.ends_with(pattern);
}

// Somebody else may be creating the same folder.
bool CreateOrFindFolder(std::u16string_view name) {
  // A file may hold the name too, hence the second test. After any other failure FolderExists is
  // not called, so CreateFolders still finds CreateFolder's error code.
  return CreateFolder(name) || (IsAlreadyExistsError(SystemErrorCode()) && FolderExists(name));
}

}  // namespace

FileStream::FileStream(std::u16string_view name, FileMode mode, FileShare share)
    : fHandle(OpenFileHandle(name, mode, share)) {
  if (fHandle != kNoHandle) return;
  const std::u16string reason = SystemErrorText(SystemErrorCode());
  const bool creating = mode == FileMode::Create || mode == FileMode::CreateNew;
  throw EFileStreamError(
      Format(u"Cannot %s file \"%s\": %s", creating ? u"create" : u"open", name, reason));
}

std::unique_ptr<FileStream> FileStream::TryOpen(std::u16string_view name, FileMode mode,
                                                FileShare share) {
  const intptr_t handle = OpenFileHandle(name, mode, share);
  if (handle == kNoHandle) return nullptr;
  return std::unique_ptr<FileStream>(new FileStream(handle));
}

// A file gives fewer bytes than were asked for only at its end, so a small one takes one call.
std::string FileStream::ReadToEnd() {
  std::array<char, 16384> head;
  size_t size = Read(head.data(), head.size());
  if (size < head.size()) return {head.data(), size};

  // Sized for what remains: of 20000 bytes read from the start, 16384 are in `head` and 3616
  // follow. The maximum guards against a file that has shrunk below the position; the final resize
  // drops what a later shrinking leaves unfilled.
  std::string bytes(size + static_cast<size_t>(std::max<int64_t>(GetSize() - Position(), 0)), '\0');
  std::ranges::copy(head, bytes.begin());
  while (size < bytes.size()) {
    const size_t moved = Read(&bytes[size], bytes.size() - size);
    if (moved == 0) break;
    size += moved;
  }
  bytes.resize(size);
  return bytes;
}

FileTime FileTimeOf(std::chrono::seconds since1970, std::chrono::nanoseconds fraction) {
  // The whole second taken off leaves room for a fraction below one second. Clamping happens in
  // seconds, before the conversion to finer ticks could overflow.
  constexpr auto kLimit =
      std::chrono::floor<std::chrono::seconds>(FileTime::duration::max()) - std::chrono::seconds(1);
  return FileTime(std::clamp(since1970, -kLimit, kLimit) + fraction);
}

bool CreateFolders(std::u16string_view name) {
  if (FolderExists(name) || CreateOrFindFolder(name)) return true;
  // Only a missing parent is worth a retry. A name with a zero character can never exist, so no
  // parents are made for it.
  if (!IsNotFoundError(SystemErrorCode()) || name.find(u'\0') != name.npos) return false;
  // A trailing delimiter is passed over, so both "a/b" and "a/b/" have the parent "a/". The parent
  // keeps its delimiter, so that of "/a" is "/", not an empty name.
  const size_t parentEnd = WithoutTrailingDelimiter(name).find_last_of(u"\\/");
  return parentEnd != name.npos && CreateFolders(name.substr(0, parentEnd + 1)) &&
         CreateOrFindFolder(name);
}

// Windows is not asked to match: it would also match short names, and give "?" a meaning.
std::vector<std::u16string> ListFiles(std::u16string_view folder, std::u16string_view pattern) {
  const std::u16string wanted = LowerCase(pattern);
  std::vector<std::u16string> names = ListEntries(folder, EntryKind::File);
  std::erase_if(names, [&](const auto& name) { return !Matches(LowerCase(name), wanted); });
  return names;
}

std::vector<std::u16string> ListFolders(std::u16string_view folder) {
  return ListEntries(folder, EntryKind::Folder);
}

}  // namespace platform
