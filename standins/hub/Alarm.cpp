#include "hub/Alarm.h"

#include <optional>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace vlhub {

using platform::FolderWatcher;

namespace {

std::u16string NearestFolder(std::u16string folder) {
  while (!platform::FolderExists(folder)) {
    const std::u16string_view parent =
        platform::FolderOf(platform::WithoutTrailingDelimiter(folder));
    if (parent.empty() || parent == folder) break;
    folder = parent;
  }
  return folder;
}

}  // namespace

Alarm::Alarm(std::u16string folder, platform::Event& bell, Filter matters)
    : fFolder(std::move(folder)), fBell(bell), fMatters(std::move(matters)) {}

Alarm::~Alarm() {
  {
    const std::lock_guard guard(fLock);
    fEnding = true;
    if (fWatcher) fWatcher->Cancel();
  }
  fThread.join();
}

void Alarm::Run() {
  try {
    while (Watch(NearestFolder(fFolder))) {
    }
  } catch (const std::exception& error) {
    brask::LogException(error);
  }
}

// False when the alarm is ending.
bool Alarm::Watch(const std::u16string& folder) {
  std::optional<FolderWatcher> watcher;
  try {
    watcher.emplace(folder, FolderWatcher::Reports::AlsoRemovals);
  } catch (const platform::EOSError&) {
    if (platform::FolderExists(folder)) throw;  // for good
    return true;                                // it went before the watch began
  }
  if (!Publish(&*watcher)) return false;
  try {
    Follow(*watcher, folder == fFolder);
  } catch (...) {
    Publish(nullptr);
    throw;
  }
  return Publish(nullptr);
}

// Until the watch ends, or the folder that it waits for has come.
void Alarm::Follow(FolderWatcher& watcher, bool reached) {
  fBell.Set();  // for what changed before the watch began
  while (const auto names = watcher.Wait()) {
    bool matters = names->empty() || !fMatters;
    for (size_t i = 0; !matters && i < names->size(); ++i) matters = fMatters((*names)[i]);
    if (matters) fBell.Set();
    if (!reached && platform::FolderExists(fFolder)) return;
  }
  fBell.Set();  // the folder is gone
}

// False when the alarm is ending.
bool Alarm::Publish(FolderWatcher* watcher) {
  const std::lock_guard guard(fLock);
  fWatcher = watcher;
  return !fEnding;
}

}  // namespace vlhub
