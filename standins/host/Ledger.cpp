/*
 * Keeps a process-wide list of living ledgers, so that a callback holding only a ConnID can reach
 * its request. A ledger joins the list when constructed and leaves it when destroyed. Find locks
 * the list first and a ledger second, and code that needs both must keep that order. Breaches
 * gather until TakeBreaches empties them; any left at destruction are printed and abort the
 * process.
 */
#include "host/Ledger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace vlhost {
namespace {

// Later breaches still reach the observer, but are not stored.
constexpr size_t kMostBreachesKept = 1000;

// The callbacks have no argument but the ConnID to find their host by.
struct Ledgers {
  std::mutex lock;
  std::vector<Ledger*> all;
};

Ledgers& LivingLedgers() {
  static Ledgers ledgers;
  return ledgers;
}

[[noreturn]] void AbortFor(const std::vector<Breach>& breaches) {
  for (const Breach& breach : breaches) std::fprintf(stderr, "%s\n", Describe(breach).c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

Ledger::Ledger(BreachObserver observer) : fObserver(std::move(observer)) {
  const std::lock_guard hold(LivingLedgers().lock);
  LivingLedgers().all.push_back(this);
}

Ledger::~Ledger() {
  const std::lock_guard hold(LivingLedgers().lock);
  std::erase(LivingLedgers().all, this);
  if (!fBreaches.empty()) AbortFor(fBreaches);
}

Ledger::Id Ledger::NewId() {
  static std::atomic<uintptr_t> last = 0;
  // The first id is 1, so no request gets a null ConnID.
  return reinterpret_cast<Id>(last.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::shared_ptr<Exchange> Ledger::Find(Id id) {
  Ledgers& ledgers = LivingLedgers();
  const std::lock_guard holdAll(ledgers.lock);
  for (Ledger* ledger : ledgers.all) {
    const std::lock_guard hold(ledger->fLock);
    const auto found = ledger->fOpen.find(id);
    // The copy is made under the lock, so the exchange outlives a Close on another thread.
    if (found != ledger->fOpen.end()) return found->second;
  }
  const Breach breach{Fault::UsedAfterEnd,
                      "ConnID " + std::to_string(reinterpret_cast<uintptr_t>(id))};
  // Without a ledger nobody could report the breach later.
  if (ledgers.all.empty()) AbortFor({breach});
  for (Ledger* ledger : ledgers.all) ledger->Record(breach);
  return nullptr;
}

void Ledger::Open(Id id, std::shared_ptr<Exchange> exchange) {
  const std::lock_guard hold(fLock);
  fOpen.emplace(id, std::move(exchange));
}

void Ledger::Close(Id id) {
  const std::lock_guard hold(fLock);
  fOpen.erase(id);
}

std::vector<std::shared_ptr<Exchange>> Ledger::OpenExchanges() {
  const std::lock_guard hold(fLock);
  std::vector<std::shared_ptr<Exchange>> open;
  open.reserve(fOpen.size());
  for (const auto& entry : fOpen) open.push_back(entry.second);
  return open;
}

void Ledger::Record(const Breach& breach) {
  // Runs outside fLock, but Find still holds the list's lock here, so an observer that called Find
  // would lock it twice.
  if (fObserver) fObserver(breach);
  const std::lock_guard hold(fLock);
  if (fBreaches.size() < kMostBreachesKept) fBreaches.push_back(breach);
}

std::vector<Breach> Ledger::TakeBreaches() {
  const std::lock_guard hold(fLock);
  return std::exchange(fBreaches, {});
}

}  // namespace vlhost
