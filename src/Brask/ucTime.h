// Ticks and UTC. Safe on any thread.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace brask {

// Milliseconds since the system started; wraps after 49.7 days.
inline uint32_t GetTickCountMS() { return platform::TickCount(); }

// Stays right across one wrap.
inline uint32_t TicksSince(uint32_t startTick) { return GetTickCountMS() - startTick; }

inline platform::DateTime NowUTC() { return platform::UtcNow(); }

}  // namespace brask
