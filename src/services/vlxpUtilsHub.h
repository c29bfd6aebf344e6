// Finding the hub, and the numbers and names of ports. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace services {

struct HubAddress {
  int32_t port = 0;
  uint32_t pid = 0;
  bool listening = false;  // neither is 0, and that process runs
};

// What the hub has published, read anew by each call; zeros before it has started. A failure is
// logged, not raised.
HubAddress GetBrontleListenPortAndPID();

// The answer port of a runner slot. Logs an error and gives 0 unless both numbers are positive.
int32_t CalcARPort(int32_t rSlot, int32_t appIDNum);

// The name of the shared-memory connection that a port number stands for.
std::u16string PortConnectionName(int32_t port);

}  // namespace services
