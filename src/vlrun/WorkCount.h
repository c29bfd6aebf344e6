#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/Waits.h"

namespace vlrun {

// Counts work in progress, so that shut-down can wait for it. Safe on any thread, and waits as
// platform::Condition does, since the server's threads wait in it.
class WorkCount {
  struct Leave {
    void operator()(WorkCount* count) const {
      // Notified under the lock, because the waiter may destroy the count as soon as it wakes.
      const std::lock_guard lock(count->fLock);
      if (--count->fCount == 0) count->fNoneLeft.notify_all();
    }
  };

 public:
  // One piece of work, which ends with the token.
  using Token = std::unique_ptr<WorkCount, Leave>;

  Token Enter() {
    const std::lock_guard lock(fLock);
    ++fCount;
    return Token(this);
  }

  void WaitUntilNone() {
    std::unique_lock lock(fLock);
    fNoneLeft.wait(lock, [this] { return fCount == 0; });
  }

 private:
  platform::Lock fLock;
  platform::Condition fNoneLeft;
  size_t fCount = 0;
};

}  // namespace vlrun
