// A folder that is found once per process.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace services {

class CachedFolder {
 public:
  using Finder = std::u16string (*)();

  explicit CachedFolder(Finder find) : fFind(find) {}

  // With its delimiter. Safe on any thread, and free of locks once the folder is known. When the
  // finder raises, the next call tries again.
  const std::u16string& Get();

  // No other thread may be using the folder.
  void Forget();

 private:
  const Finder fFind;
  std::mutex fLock;
  std::atomic<bool> fKnown = false;
  std::u16string fFolder;
};

// Whether a folder setting is empty or still holds a variable.
inline bool IsUnusableFolder(const std::u16string& setting) {
  return setting.empty() || setting.find(u'{') != std::u16string::npos;
}

}  // namespace services
