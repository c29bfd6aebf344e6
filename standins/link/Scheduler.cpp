#include "link/Scheduler.h"

#include <algorithm>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Scheduler::Duration kFirstPause = std::chrono::microseconds(50);
constexpr Scheduler::Duration kLongestPause = std::chrono::milliseconds(100);

}  // namespace

struct Scheduler::Trial {
  Duration pause;
  Time deadline;
  std::function<bool()> attempt;
  std::function<void()> giveUp;
};

Scheduler::~Scheduler() {
  {
    const std::lock_guard guard(fLock);
    fEnding = true;
  }
  fChanged.notify_one();
  fThread.join();
}

void Scheduler::After(Duration delay, std::function<void()> task) {
  const std::lock_guard guard(fLock);
  fTasks.emplace(Clock::now() + delay, std::move(task));
  fChanged.notify_one();
}

void Scheduler::Retry(Duration patience, std::function<bool()> attempt,
                      std::function<void()> giveUp) {
  Continue({kFirstPause, Clock::now() + patience, std::move(attempt), std::move(giveUp)});
}

void Scheduler::Continue(Trial trial) {
  const Duration pause = std::exchange(trial.pause, std::min(2 * trial.pause, kLongestPause));
  After(pause, [this, next = std::move(trial)]() mutable {
    if (next.attempt()) return;
    if (Clock::now() < next.deadline) {
      Continue(std::move(next));
    } else {
      next.giveUp();
    }
  });
}

void Scheduler::Run() {
  std::unique_lock guard(fLock);
  while (!fEnding) {
    if (fTasks.empty()) {
      fChanged.wait(guard);
    } else if (const Time due = fTasks.begin()->first; Clock::now() < due) {
      fChanged.wait_until(guard, due);
    } else {
      const auto task = fTasks.extract(fTasks.begin());
      guard.unlock();
      try {
        task.mapped()();
      } catch (const std::exception& error) {
        brask::LogException(error);
      }
      guard.lock();
    }
  }
}

}  // namespace standin
