// Tells the hub's housekeeping that something changed on the disk.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/NamedObjects.h"
#include "platform/Programs.h"

namespace vlhub {

// Sets an event, from a thread of its own, whenever a file that matters is created, written,
// removed or moved in a folder or in the folders right below it, when it starts, and when that
// folder comes or goes. While the folder is missing it watches the nearest one above it that
// exists. The thread that makes it destroys it.
class Alarm {
 public:
  // Whether a name that the watch gives ("sub\name") matters.
  using Filter = std::function<bool(std::u16string_view name)>;

  // `bell` must outlive it. By default every name matters.
  Alarm(std::u16string folder, platform::Event& bell, Filter matters = nullptr);
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;
  ~Alarm();

 private:
  void Run();
  bool Watch(const std::u16string& folder);
  void Follow(platform::FolderWatcher& watcher, bool reached);
  bool Publish(platform::FolderWatcher* watcher);

  const std::u16string fFolder;
  platform::Event& fBell;
  const Filter fMatters;
  std::mutex fLock;                             // over the next two
  platform::FolderWatcher* fWatcher = nullptr;  // the one that Run waits on
  bool fEnding = false;
  std::thread fThread{&Alarm::Run, this};
};

}  // namespace vlhub
