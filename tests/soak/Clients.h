#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace soak {

// The load: a thread for each connection, which makes one request after another. They begin idle.
// One thread directs them.
class Clients {
 public:
  // `ask` makes one request and waits for its answer. Each call has the next turn.
  Clients(int connections, std::function<void(uint64_t turn)> ask);
  ~Clients();

  // Makes so many requests, and returns when all are answered.
  void Run(uint64_t requests);

  // Requests flow from Start to Pause. Drain waits until the last of them is answered.
  void Start() { Allow(UINT64_MAX); }
  void Pause() { Allow(0); }
  void Drain();

 private:
  void Allow(uint64_t requests);
  void Work();

  const std::function<void(uint64_t)> fAsk;
  std::mutex fLock;
  std::condition_variable fMayAsk;
  std::condition_variable fIdle;
  uint64_t fAllowed = 0;
  uint64_t fTurn = 0;
  int fAsking = 0;
  bool fEnding = false;
  std::vector<std::thread> fThreads;
};

}  // namespace soak
