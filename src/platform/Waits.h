// A lock, a condition and a sleep for code that waits on threads that are not its own, such as the
// web server's. In the Windows build, the standard library's sleeps and condition waits give each
// thread that uses them a record in the thread runtime that is linked into the library, freed only
// when the thread ends; a library that is unloaded while the server's threads live on leaves those
// records in its heap for good. These keep nothing for a thread: on Windows they are the system's
// slim reader/writer lock, condition variable and sleep, which allocate nothing; on Linux the C
// library's.
//
// Lock is not recursive, and meets the standard's Lockable requirements, so std::lock_guard,
// std::unique_lock and std::scoped_lock take it. Both types are constant-initialized, need no
// destruction, and are safe on any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {

class Lock {
 public:
  constexpr Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() noexcept;
  bool try_lock() noexcept;
  void unlock() noexcept;

 private:
  friend class Condition;
  // Room for the largest back end's lock, all of whose bits are clear before its first use.
  alignas(8) std::array<uint64_t, 5> fState{};
};

class Condition {
 public:
  constexpr Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void notify_one() noexcept;
  void notify_all() noexcept;

  // Only with the lock held; it is held again on return, also after a spurious wake-up.
  void wait(std::unique_lock<Lock>& lock) noexcept;
  template <typename Predicate>
  void wait(std::unique_lock<Lock>& lock, Predicate done) {
    while (!done()) wait(lock);
  }

 private:
  alignas(8) std::array<uint64_t, 6> fState{};
};

// Blocks the calling thread for `duration`, as the system's sleep does: on Windows to a tick of its
// clock, which can come a little sooner. Returns at once for no time or less.
void SleepFor(std::chrono::milliseconds duration) noexcept;

}  // namespace platform
