// The start and the end of the hub and of an instance.
#pragma once

#include <functional>

#include "platform/NamedObjects.h"

namespace standin {

// From now on SIGINT and SIGTERM do not kill the program, but set Interruption(). Raises when there
// is no configuration.
void BeginService();

// A manual event, set for good once SIGINT or SIGTERM has come. It lives until the program ends.
platform::Event& Interruption();

// Calls `tick` five times a second, for the housekeeping, until SIGINT or SIGTERM has come.
void TickUntilInterrupted(const std::function<void()>& tick);

}  // namespace standin
