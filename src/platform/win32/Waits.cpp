#include "platform/Waits.h"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace {

// Both begin with all bits clear (SRWLOCK_INIT, CONDITION_VARIABLE_INIT).
SRWLOCK* Native(std::array<uint64_t, 5>& state) { return reinterpret_cast<SRWLOCK*>(state.data()); }
CONDITION_VARIABLE* Native(std::array<uint64_t, 6>& state) {
  return reinterpret_cast<CONDITION_VARIABLE*>(state.data());
}

}  // namespace

static_assert(sizeof(SRWLOCK) <= sizeof(uint64_t[5]));
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(uint64_t[6]));

void Lock::lock() noexcept { AcquireSRWLockExclusive(Native(fState)); }
bool Lock::try_lock() noexcept { return TryAcquireSRWLockExclusive(Native(fState)) != 0; }
void Lock::unlock() noexcept { ReleaseSRWLockExclusive(Native(fState)); }

void Condition::notify_one() noexcept { WakeConditionVariable(Native(fState)); }
void Condition::notify_all() noexcept { WakeAllConditionVariable(Native(fState)); }

void Condition::wait(std::unique_lock<Lock>& lock) noexcept {
  SleepConditionVariableSRW(Native(fState), Native(lock.mutex()->fState), INFINITE, 0);
}

void SleepFor(std::chrono::milliseconds duration) noexcept {
  // Sleep would take a negative count for a wait of weeks, or of INFINITE, and so would a count
  // beyond it for less than asked.
  if (duration <= std::chrono::milliseconds::zero()) return;
  Sleep(static_cast<DWORD>(std::min<int64_t>(duration.count(), INFINITE - 1)));
}

}  // namespace platform
