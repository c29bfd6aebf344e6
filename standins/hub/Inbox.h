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

// Reports, on a thread of its own, the files that are there, those that come and those that go.
class InboxWatch {
 public:
  // `onLoss` is called, on that thread, when the watch may no longer be intact. Raises when the IPC
  // folder is gone or full.
  InboxWatch(FileHandler onFile, std::function<void()> onLoss);
  ~InboxWatch();

  // False when the folder that it watches is "in" no longer. A new watch is needed then.
  bool Intact() const;

 private:
  void Run();

  const FileHandler fOnFile;
  const std::function<void()> fOnLoss;
  const std::u16string fMarker;
  platform::FolderWatcher fWatcher;
  std::atomic<bool> fEnded = false;
  std::thread fThread{&InboxWatch::Run, this};
};

}  // namespace vlhub
