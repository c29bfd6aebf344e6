#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vlhost {

// Runs tasks, which must not raise, in the order of their arrival.
class ThreadPool {
 public:
  explicit ThreadPool(int threads);
  ~ThreadPool() { Join(); }

  // Safe on any thread. A pool without threads runs the task at once.
  void Post(std::function<void()> task);

  // Runs what is waiting and ends the threads.
  void Join();

 private:
  void Work();

  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<std::function<void()>> fTasks;
  int fWorking;  // threads that will still look for a task
  bool fJoining = false;
  std::vector<std::thread> fThreads;
};

}  // namespace vlhost
