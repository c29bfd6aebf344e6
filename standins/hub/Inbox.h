// Watches the folders below "in".
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Programs.h"

namespace vlhub {

// Gets the name of a file, perhaps more than once, and perhaps before it is completely written.
using FileHandler = std::function<void(const std::u16string& name)>;

// Reports every file that is there now. Raises when a folder vanishes meanwhile.
void ScanInbox(const FileHandler& onFile);

// Reports, on a thread of its own, the files that are there and those that come.
class InboxWatch {
 public:
  // Raises when the IPC folder is gone or full.
  explicit InboxWatch(FileHandler onFile);
  ~InboxWatch();

  // False when the folder that it watches is "in" no longer. A new watch is needed then.
  bool Intact() const;

 private:
  void Run();

  const FileHandler fOnFile;
  const std::u16string fMarker;
  platform::FolderWatcher fWatcher;
  std::atomic<bool> fEnded = false;
  std::thread fThread{&InboxWatch::Run, this};
};

}  // namespace vlhub
