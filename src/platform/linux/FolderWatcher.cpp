/*
 * Reports files that arrive in a folder or its sub-folders, and on request those that leave,
 * through inotify. Wait sleeps on two descriptors, the inotify queue and an eventfd that Cancel
 * signals, then turns a batch of events into names relative to the folder. An empty list means
 * that events may have been missed, and nullopt that the watch is over, because it was cancelled
 * or the folder is gone.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <array>
#include <unordered_map>

#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Programs.h"
#include "platform/Text.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/NativePath.h"

namespace platform {
namespace {

constexpr uint32_t kArrivals = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;
constexpr uint32_t kRemovals = IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kRootEvents = IN_CREATE | IN_MOVE_SELF;

struct Changes {
  std::vector<std::u16string> names;
  bool lostTrack = false;
};

}  // namespace

struct FolderWatcher::State {
  State(std::u16string_view path, Reports reports)
      : fileEvents(reports == Reports::AlsoRemovals ? kArrivals | kRemovals : kArrivals),
        folder(FullPathOf(path)),
        root(Checked(inotify_add_watch(events.Get(), NativePath(folder).c_str(),
                                       fileEvents | kRootEvents))) {
    // The root is watched before this listing, so a sub-folder made in between still raises an
    // event.
    WatchSubFolders();
  }

  // Runs again after events were missed. For a folder already watched, inotify returns the same
  // descriptor, so only its prefix is refreshed.
  void WatchSubFolders() {
    for (const std::u16string& name : ListFolders(folder)) {
      const std::string path = NativePath(Concat(folder, u'/', name));
      const int watch = inotify_add_watch(events.Get(), path.c_str(), fileEvents);
      if (watch >= 0) {
        prefixes[watch] = name + u'\\';
      } else if (errno != ENOENT) {
        throw EOSError(errno);
      }
    }
  }

  // False once cancelled.
  bool AwaitEvents() const {
    std::array<pollfd, 2> sources{{{cancelled.Get(), POLLIN}, {events.Get(), POLLIN}}};
    Checked(Uninterrupted([&] { return poll(sources.data(), sources.size(), -1); }));
    return sources[0].revents == 0;
  }

  Changes ReadEvents() {
    Changes changes;
    const ssize_t size = Checked(read(events.Get(), buffer.data(), buffer.size()));
    for (const char* next = buffer.data(); next < buffer.data() + size;) {
      const auto& event = *reinterpret_cast<const inotify_event*>(next);
      // The length counts the padding after the name: a 16-byte header with len 16 advances by 32.
      next += sizeof event + event.len;
      if (event.wd == root && (event.mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {
        gone = true;
      } else if ((event.mask & IN_IGNORED) != 0) {
        prefixes.erase(event.wd);
      } else if ((event.mask & IN_Q_OVERFLOW) != 0) {
        changes.lostTrack = true;
      } else if ((event.mask & IN_ISDIR) != 0) {
        // Files may have reached a new sub-folder before we watch it.
        if (event.wd == root) changes.lostTrack = true;
      } else if ((event.mask & IN_CREATE) == 0) {
        // For a.txt in sub-folder logs this gives logs\a.txt. The root has no prefix of its own,
        // so the lookup adds an empty one.
        changes.names.push_back(prefixes[event.wd] + Utf16(event.name));
      }
    }
    return changes;
  }

  // Members are initialised in this order, and root needs the three before it that make up its
  // watch.
  const uint32_t fileEvents;
  const Descriptor events{Checked(inotify_init1(IN_CLOEXEC))};
  const Descriptor cancelled{Checked(eventfd(0, EFD_CLOEXEC))};
  const std::u16string folder;
  const int root;
  std::unordered_map<int, std::u16string> prefixes;  // of the names that each watch reports
  bool gone = false;
  alignas(inotify_event) std::array<char, 65536> buffer;
};

FolderWatcher::FolderWatcher(std::u16string_view folder, Reports reports)
    : fState(std::make_unique<State>(folder, reports)) {}

FolderWatcher::~FolderWatcher() = default;

std::optional<std::vector<std::u16string>> FolderWatcher::Wait() {
  while (!fState->gone && fState->AwaitEvents()) {
    Changes changes = fState->ReadEvents();
    if (fState->gone) break;
    // Takes precedence over names from the same batch, which are dropped.
    if (changes.lostTrack) {
      try {
        fState->WatchSubFolders();
      } catch (const EOSError&) {
        if (FolderExists(fState->folder)) throw;
        fState->gone = true;
        break;
      }
      return std::vector<std::u16string>();
    }
    if (!changes.names.empty()) return std::move(changes.names);
  }
  return std::nullopt;
}

// Nothing reads the counter back, so later waits end at once too.
void FolderWatcher::Cancel() { eventfd_write(fState->cancelled.Get(), 1); }

}  // namespace platform
