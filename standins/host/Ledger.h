#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/Outcome.h"
#include "platform/Isapi.h"

namespace vlhost {

class Exchange;

// The open requests of one extension, and its breaches. Safe on any thread.
//
// A ConnID is a number that the process never uses again, not an address, so a stale one is
// recognized whatever has become of the memory.
class Ledger {
 public:
  using Id = platform::isapi::ConnectionId;

  explicit Ledger(BreachObserver observer);
  ~Ledger();

  static Id NewId();

  // Searches every ledger. An id that is not open gives null, and is a breach in all of them.
  static std::shared_ptr<Exchange> Find(Id id);

  void Open(Id id, std::shared_ptr<Exchange> exchange);
  void Close(Id id);
  std::vector<std::shared_ptr<Exchange>> OpenExchanges();

  void Record(const Breach& breach);
  std::vector<Breach> TakeBreaches();

 private:
  const BreachObserver fObserver;
  std::mutex fLock;
  std::unordered_map<Id, std::shared_ptr<Exchange>> fOpen;
  std::vector<Breach> fBreaches;
};

}  // namespace vlhost
