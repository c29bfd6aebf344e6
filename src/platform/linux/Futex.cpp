#include "platform/linux/Futex.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

#include "platform/Process.h"

namespace platform {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// An event's word: two flags, and above them the round.
constexpr uint32_t kSet = 1;
constexpr uint32_t kSleepers = 2;
constexpr uint32_t kOneRound = 4;

uint32_t RoundOf(uint32_t word) { return word & ~(kSet | kSleepers); }

// Applies a FUTEX_OP_ operation to the word and wakes all its sleepers, in one step.
void ChangeAndWakeAll(FutexWord& word, uint32_t operation, uint32_t operand) {
  syscall(SYS_futex, &word, FUTEX_WAKE_OP, INT_MAX, nullptr, &word,
          FUTEX_OP(operation, operand, FUTEX_OP_CMP_EQ, 0));
}

futex_waitv SleepWhile(const FutexWord& word, uint32_t value) {
  return {.val = value, .uaddr = reinterpret_cast<uintptr_t>(&word), .flags = FUTEX_32};
}

// The C library registers one for each thread.
robust_list_head& RobustList() {
  thread_local robust_list_head* head = nullptr;
  if (head == nullptr) {
    size_t size = 0;
    syscall(SYS_get_robust_list, 0, &head, &size);
  }
  return *head;
}

// The kernel reads the list as a signal handler would: at any instruction of its thread.
void KeepOrder() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace

bool SharedMutex::TryTake() {
  const uint32_t self = CurrentThreadId();
  if (Owner() == self) {
    fDepth.store(fDepth.load(kRelaxed) + 1, kRelaxed);
    return true;
  }
  Watch();
  uint32_t word = fWord.load();
  bool taken = false;
  while (!taken && (word & FUTEX_TID_MASK) == 0) {
    taken = fWord.compare_exchange_weak(word, self | (word & FUTEX_WAITERS));
  }
  if (taken) {
    fDepth.store(1, kRelaxed);
    Link();
  }
  Unwatch();
  return taken;
}

void SharedMutex::Release() {
  const uint32_t depth = fDepth.load(kRelaxed);
  if (depth > 1) {
    fDepth.store(depth - 1, kRelaxed);
  } else {
    GiveUp();
  }
}

void SharedMutex::GiveUp() {
  Watch();
  Unlink();
  uint32_t withoutSleepers = CurrentThreadId();
  if (!fWord.compare_exchange_strong(withoutSleepers, 0)) ChangeAndWakeAll(fWord, FUTEX_OP_SET, 0);
  Unwatch();
}

std::optional<futex_waitv> SharedMutex::PrepareSleep() {
  uint32_t word = fWord.load();
  do {
    if ((word & FUTEX_TID_MASK) == 0) return std::nullopt;
  } while (!fWord.compare_exchange_weak(word, word | FUTEX_WAITERS));
  return SleepWhile(fWord, word | FUTEX_WAITERS);
}

void SharedMutex::PassOnAbandonment() {
  if (fWord.load() == (FUTEX_OWNER_DIED | FUTEX_WAITERS)) {
    syscall(SYS_futex, &fWord, FUTEX_WAKE, INT_MAX);
  }
}

void SharedMutex::Watch() {
  RobustList().list_op_pending = reinterpret_cast<robust_list*>(&fLinks.next);
  KeepOrder();
}

void SharedMutex::Unwatch() {
  KeepOrder();
  RobustList().list_op_pending = nullptr;
}

SharedMutex::Links& SharedMutex::LinksAt(uintptr_t link) {
  static_assert(offsetof(SharedMutex, fWord) == offsetof(pthread_mutex_t, __data.__lock));
  static_assert(offsetof(SharedMutex, fLinks) == offsetof(pthread_mutex_t, __data.__list));
  static_assert(offsetof(Links, next) == offsetof(__pthread_list_t, __next));
  constexpr uintptr_t kPriorityInheritanceFlag = 1;
  return *reinterpret_cast<Links*>((link & ~kPriorityInheritanceFlag) - offsetof(Links, next));
}

// The list is a ring, whose head has both links too.
void SharedMutex::Link() {
  const auto self = reinterpret_cast<uintptr_t>(&fLinks.next);
  const auto head = reinterpret_cast<uintptr_t>(&RobustList());
  const uintptr_t first = LinksAt(head).next.load(kRelaxed);
  fLinks.previous.store(head, kRelaxed);
  fLinks.next.store(first, kRelaxed);
  LinksAt(first).previous.store(self, kRelaxed);
  KeepOrder();
  LinksAt(head).next.store(self, kRelaxed);
}

void SharedMutex::Unlink() {
  const uintptr_t previous = fLinks.previous.load(kRelaxed);
  const uintptr_t next = fLinks.next.load(kRelaxed);
  LinksAt(next).previous.store(previous, kRelaxed);
  LinksAt(previous).next.store(next, kRelaxed);
}

SharedEvent::SharedEvent(bool manualReset, bool initiallySet)
    : fWord(initiallySet ? kSet : 0), fManualReset(manualReset) {}

void SharedEvent::Set() {
  uint32_t word = fWord.load();
  while ((word & (kSet | kSleepers)) != kSleepers) {
    if (fWord.compare_exchange_weak(word, word | kSet)) return;
  }
  ChangeAndWakeAll(fWord, FUTEX_OP_OR, kSet);
}

// Nobody sleeps while the event is set, so the new round starts without sleepers.
bool SharedEvent::Reset() {
  uint32_t word = fWord.load();
  while ((word & kSet) != 0) {
    if (fWord.compare_exchange_weak(word, RoundOf(word) + kOneRound)) return true;
  }
  return false;
}

uint32_t SharedEvent::Round() const { return RoundOf(fWord.load()); }

// Setting a manual event satisfies all who wait, even if it is reset before they get to run.
bool SharedEvent::Satisfies(uint32_t word, uint32_t round) const {
  return (word & kSet) != 0 || (fManualReset && RoundOf(word) != round);
}

bool SharedEvent::TryTake(uint32_t round) {
  return fManualReset ? Satisfies(fWord.load(), round) : Reset();
}

std::optional<futex_waitv> SharedEvent::PrepareSleep(uint32_t round) {
  uint32_t word = fWord.load();
  do {
    if (Satisfies(word, round)) return std::nullopt;
  } while (!fWord.compare_exchange_weak(word, word | kSleepers));
  return SleepWhile(fWord, word | kSleepers);
}

}  // namespace platform
