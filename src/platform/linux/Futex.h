// A mutex and an event as they lie in shared memory.
//
// Any process may be killed between two instructions, so a change that sleepers must hear of is
// made by the very system call that wakes them, and that call wakes them all.
#pragma once

#include <linux/futex.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace platform {

using FutexWord = std::atomic<uint32_t>;

// A robust futex: while a thread owns it, it is linked into that thread's robust list, and the
// kernel frees it and wakes a sleeper when the thread ends. The C library's robust mutexes share
// that list, hence the layout. They cannot serve here, since they cannot join a wait for several
// objects and lose the wake-up of a sleeper that is killed.
class SharedMutex {
 public:
  // The id of the owning thread, or 0.
  uint32_t Owner() const { return fWord.load() & FUTEX_TID_MASK; }

  bool TryTake();

  // Only for the owner. Release undoes one TryTake, and GiveUp all of them.
  void Release();
  void GiveUp();

  // Announces a sleeper and says what it sleeps on. Nothing when the mutex has become free.
  std::optional<futex_waitv> PrepareSleep();

  // The kernel wakes only one sleeper for a dead owner; this wakes the others.
  void PassOnAbandonment();

  // Until Unwatch, the kernel looks at this mutex too if the calling thread dies: it frees the
  // mutex if the thread owns it, and wakes a sleeper if nobody does. One mutex at a time.
  void Watch();
  static void Unwatch();

 private:
  // Links point at the `next` of a neighbour. They are atomic because an owner's death, which
  // hands them on, is no synchronization that the language knows.
  struct Links {
    std::atomic<uintptr_t> previous;
    std::atomic<uintptr_t> next;
  };

  static Links& LinksAt(uintptr_t link);
  void Link();
  void Unlink();

  FutexWord fWord;
  std::atomic<uint32_t> fDepth;
  [[maybe_unused]] std::array<uint32_t, 4> fPadding;
  Links fLinks;
};

class SharedEvent {
 public:
  SharedEvent(bool manualReset, bool initiallySet);

  void Set();

  // True when it was set.
  bool Reset();

  // Changes each time that the event goes from set to reset.
  uint32_t Round() const;

  // Whether a wait that began in `round` is satisfied; resets the event unless that is manual.
  bool TryTake(uint32_t round);

  // Announces a sleeper and says what it sleeps on. Nothing when TryTake may now succeed.
  std::optional<futex_waitv> PrepareSleep(uint32_t round);

 private:
  bool Satisfies(uint32_t word, uint32_t round) const;

  FutexWord fWord;
  bool fManualReset;
};

}  // namespace platform
