/*
 * Watches a folder and its direct sub-folders, and reports the names of changed files relative to
 * that folder. One overlapped request at a time is pending: the constructor starts the first, and
 * Wait sleeps until it completes, reads the names from the shared buffer and starts the next.
 * Cancel ends the watch through an event of its own, which Wait watches too.
 */
#include <algorithm>
#include <array>

#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Programs.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

HANDLE OpenFolder(std::u16string_view name) {
  // Backup semantics are what lets CreateFileW open a folder at all.
  return CreateFileW(Wide(name).c_str(), FILE_LIST_DIRECTORY,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
}

OwnedHandle MakeEvent() {
  // Being reset by hand, `cancelled` stays set once signalled, so later calls of Wait end too.
  return Own(CreateEventW(nullptr, /*bManualReset=*/TRUE, FALSE, nullptr));
}

}  // namespace

struct FolderWatcher::State {
  State(std::u16string_view path, Reports reports)
      : removals(reports == Reports::AlsoRemovals),
        folder(FullPathOf(path)),
        handle(Own(OpenFolder(folder))) {}

  // The system writes to `buffer` until the request has ended.
  ~State() {
    if (!listening) return;
    // Cancelling only asks for the end, so the wait below is needed before the buffer is freed.
    CancelIoEx(handle.get(), &request);
    DWORD size = 0;
    GetOverlappedResult(handle.get(), &request, &size, /*bWait=*/TRUE);
  }

  // From the first request on, the system also keeps the changes that fall between two.
  void Listen() {
    constexpr DWORD kChanges =
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
    // Must not run while a request is pending, and hands `buffer` back to the system.
    request = {.hEvent = changed.get()};
    listening = ReadDirectoryChangesW(handle.get(), buffer.data(), buffer.size(),
                                      /*bWatchSubtree=*/TRUE, kChanges, nullptr, &request, nullptr);
  }

  // Wine watches a sub-folder that was there before only once it has been opened.
  void VisitSubFolders() const {
    for (const std::u16string& name : ListFolders(folder)) {
      const HANDLE subFolder = OpenFolder(Concat(folder, u'\\', name));
      if (subFolder != INVALID_HANDLE_VALUE) CloseHandle(subFolder);
    }
  }

  // The bytes that arrived in `buffer`, 0 when there were too many. Nothing when the watch is over.
  std::optional<DWORD> AwaitChanges() {
    // `cancelled` comes first because the lowest index wins when both are set.
    const std::array events{cancelled.get(), changed.get()};
    if (WaitForMultipleObjects(events.size(), events.data(), FALSE, INFINITE) == WAIT_OBJECT_0) {
      return std::nullopt;
    }
    listening = false;
    DWORD size = 0;
    if (GetOverlappedResult(handle.get(), &request, &size, /*bWait=*/FALSE)) return size;
    return GetLastError() == ERROR_NOTIFY_ENUM_DIR ? std::optional<DWORD>(0) : std::nullopt;
  }

  // Nothing when a sub-folder is new, as it may have come with files in it.
  std::optional<std::vector<std::u16string>> ChangedFiles() const {
    std::vector<std::u16string> names;
    const FILE_NOTIFY_INFORMATION* change = nullptr;
    // Each record holds the distance to the next, and 0 marks the last.
    for (size_t offset = 0; change == nullptr || change->NextEntryOffset != 0;
         offset += change->NextEntryOffset) {
      change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(&buffer[offset]);
      const bool removal =
          change->Action == FILE_ACTION_REMOVED || change->Action == FILE_ACTION_RENAMED_OLD_NAME;
      if (removal && !removals) continue;
      // The length is in bytes and no zero follows the name: 10 bytes are 5 characters.
      std::u16string name = FromWide({change->FileName, change->FileNameLength / sizeof(wchar_t)});
      // `a.txt` has depth 0 and `sub\a.txt` depth 1; `sub\x\a.txt`, at 2, is left out.
      const auto depth = std::count(name.begin(), name.end(), u'\\');
      if (depth == 0 && FolderExists(Concat(folder, u'\\', name))) {
        if (change->Action != FILE_ACTION_MODIFIED) return std::nullopt;
      } else if (depth <= 1 && (names.empty() || names.back() != name)) {
        // Only neighbours are compared: a, a, b, a becomes a, b, a.
        names.push_back(std::move(name));
      }
    }
    return names;
  }

  const bool removals;
  // Stands before `handle`, whose initializer opens this path.
  const std::u16string folder;
  const OwnedHandle handle;
  const OwnedHandle changed = MakeEvent();
  const OwnedHandle cancelled = MakeEvent();
  OVERLAPPED request{};
  bool listening = false;
  // The system requires DWORD alignment, and over a network takes no buffer above 64 KB.
  alignas(DWORD) std::array<std::byte, 65536> buffer;
};

FolderWatcher::FolderWatcher(std::u16string_view folder, Reports reports)
    : fState(std::make_unique<State>(folder, reports)) {
  fState->Listen();
  Check(fState->listening);
  fState->VisitSubFolders();
}

FolderWatcher::~FolderWatcher() = default;

// An empty list means that something changed but not what, so the caller has to look through the
// folder again. Nothing means that the watch is over.
std::optional<std::vector<std::u16string>> FolderWatcher::Wait() {
  while (fState->listening) {
    const std::optional<DWORD> size = fState->AwaitChanges();
    if (!size) break;
    // The names are copied out before Listen lets the system overwrite the buffer.
    auto names = *size != 0 ? fState->ChangedFiles() : std::nullopt;
    fState->Listen();
    if (!names) return std::vector<std::u16string>();
    if (!names->empty()) return names;
  }
  return std::nullopt;
}

void FolderWatcher::Cancel() { SetEvent(fState->cancelled.get()); }

}  // namespace platform
