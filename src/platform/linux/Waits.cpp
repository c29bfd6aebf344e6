/*
 * Implements Lock and Condition with pthread calls on words that the objects themselves hold, and
 * sleeping with the standard library.
 */
#include "platform/Waits.h"

#include <pthread.h>

#include <thread>

namespace platform {
namespace {

// The C library's static initializers clear every bit, and such a mutex or condition needs no
// destruction.
pthread_mutex_t* Native(std::array<uint64_t, 5>& state) {
  return reinterpret_cast<pthread_mutex_t*>(state.data());
}
pthread_cond_t* Native(std::array<uint64_t, 6>& state) {
  return reinterpret_cast<pthread_cond_t*>(state.data());
}

}  // namespace

// The casts above rely on these two: a larger native type would make the pthread calls write past
// the array.
static_assert(sizeof(pthread_mutex_t) <= sizeof(uint64_t[5]));
static_assert(sizeof(pthread_cond_t) <= sizeof(uint64_t[6]));

void Lock::lock() noexcept { pthread_mutex_lock(Native(fState)); }
bool Lock::try_lock() noexcept { return pthread_mutex_trylock(Native(fState)) == 0; }
void Lock::unlock() noexcept { pthread_mutex_unlock(Native(fState)); }

void Condition::notify_one() noexcept { pthread_cond_signal(Native(fState)); }
void Condition::notify_all() noexcept { pthread_cond_broadcast(Native(fState)); }

// The caller must hold the lock, which is free during the wait and held again afterwards. A
// wake-up may come without a notification, so the caller has to check its condition again.
void Condition::wait(std::unique_lock<Lock>& lock) noexcept {
  pthread_cond_wait(Native(fState), Native(lock.mutex()->fState));
}

void SleepFor(std::chrono::milliseconds duration) noexcept {
  std::this_thread::sleep_for(duration);
}

}  // namespace platform
