#include "services/CachedFolder.h"

#include "platform/Path.h"

namespace services {

const std::u16string& CachedFolder::Get() {
  if (!fKnown) {
    const std::lock_guard lock(fLock);
    if (!fKnown) {
      fFolder = platform::WithTrailingDelimiter(fFind());
      fKnown = true;
    }
  }
  return fFolder;
}

void CachedFolder::Forget() {
  fKnown = false;
  fFolder.clear();
}

}  // namespace services
