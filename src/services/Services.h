// Start-up and shut-down of this layer. No other thread may be in it meanwhile.
#pragma once

namespace services {

// Starts the shared log. Raises when the configuration cannot be found.
void InitializeServices();

// Forgets every setting and folder that this layer has cached.
void FinalizeServices();

}  // namespace services
