// The start and the end of the hub and of an instance.
#pragma once

#include <functional>

namespace standin {

// From now on SIGINT and SIGTERM do not kill the program. Raises when there is no configuration.
void BeginService();

// Calls `tick` five times a second, for the housekeeping, until SIGINT or SIGTERM has come.
void TickUntilInterrupted(const std::function<void()>& tick);

}  // namespace standin
