/*
 * Worker threads take tasks from one queue under one lock, and leave once Join has been called and
 * the queue is empty.
 */
#include "host/ThreadPool.h"

#include <utility>

namespace vlhost {

ThreadPool::ThreadPool(int threads) : fWorking(threads) {
  for (int i = 0; i < threads; ++i) fThreads.emplace_back([this] { Work(); });
}

void ThreadPool::Post(std::function<void()> task) {
  std::unique_lock lock(fLock);
  // No worker will look at the queue again, so a queued task would never run; the caller runs it,
  // outside the lock.
  if (fWorking == 0) {
    lock.unlock();
    task();
    return;
  }
  fTasks.push_back(std::move(task));
  lock.unlock();
  fChanged.notify_one();
}

void ThreadPool::Join() {
  {
    const std::lock_guard hold(fLock);
    fJoining = true;
  }
  fChanged.notify_all();
  // The exchange empties fThreads, so the destructor's Join after an explicit one finds nothing to
  // join.
  for (std::thread& thread : std::exchange(fThreads, {})) thread.join();
}

void ThreadPool::Work() {
  for (;;) {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return fJoining || !fTasks.empty(); });
    if (fTasks.empty()) {
      // Counted down under the same lock that saw the empty queue, so Post cannot slip a task in
      // between.
      --fWorking;
      return;
    }
    const std::function<void()> task = std::move(fTasks.front());
    fTasks.pop_front();
    lock.unlock();
    task();
  }
}

}  // namespace vlhost
