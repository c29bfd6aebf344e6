// A thread for what has to wait, so that it holds up nothing else.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace standin {

// Runs one task at a time, and logs what a task raises. Safe on any thread.
class Scheduler {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Waits for a task that is running, and drops the others.
  ~Scheduler();

  void After(Duration delay, std::function<void()> task);

  // Calls `attempt` after ever longer pauses until it gives true, or else `giveUp` when `patience`
  // has run out.
  void Retry(Duration patience, std::function<bool()> attempt, std::function<void()> giveUp);

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct Trial;

  void Continue(Trial trial);
  void Run();

  std::mutex fLock;
  std::condition_variable fChanged;
  std::multimap<Time, std::function<void()>> fTasks;
  bool fEnding = false;
  std::thread fThread{&Scheduler::Run, this};
};

}  // namespace standin
