#include "soak/Clients.h"

#include <utility>

namespace soak {

Clients::Clients(int connections, std::function<void(uint64_t)> ask) : fAsk(std::move(ask)) {
  for (int i = 0; i < connections; ++i) fThreads.emplace_back([this] { Work(); });
}

Clients::~Clients() {
  {
    const std::lock_guard lock(fLock);
    fEnding = true;
  }
  fMayAsk.notify_all();
  for (std::thread& thread : fThreads) thread.join();
}

void Clients::Run(uint64_t requests) {
  Allow(requests);
  Drain();
}

void Clients::Drain() {
  std::unique_lock lock(fLock);
  fIdle.wait(lock, [this] { return fAllowed == 0 && fAsking == 0; });
}

void Clients::Allow(uint64_t requests) {
  const std::lock_guard lock(fLock);
  fAllowed = requests;
  fMayAsk.notify_all();
}

void Clients::Work() {
  std::unique_lock lock(fLock);
  for (;;) {
    fMayAsk.wait(lock, [this] { return fEnding || fAllowed > 0; });
    if (fEnding) return;
    --fAllowed;
    ++fAsking;
    const uint64_t turn = fTurn++;
    lock.unlock();
    fAsk(turn);
    lock.lock();
    if (--fAsking == 0) fIdle.notify_all();
  }
}

}  // namespace soak
