// Processes, the current user and the last system error. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Process.h"

namespace brask {

// "code: text" for the calling thread's last system error; empty when that is 0.
std::u16string LastErrorText();

// The build's tag in version reports.
constexpr std::u16string_view BuildTargetCode() { return u"cpp20_win64"; }

// Process 0 does not run.
inline platform::RunState GetProcessRunState(uint32_t pid) {
  return platform::ProcessRunState(pid);
}

// A process whose state cannot be told counts as running.
bool IsProcessRunning(uint32_t pid);

inline uint32_t GetCurrentPID() { return platform::CurrentProcessId(); }

// The account that the calling thread runs as; empty when the system cannot tell.
inline std::u16string GetCurrentUserName() { return platform::CurrentUserName(); }

}  // namespace brask
