// Tells the hub to cover or uncover an application. Safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace services {

// The global shared buffer that carries the commands.
inline constexpr std::u16string_view kHubActionName = u"HubAction";
inline constexpr int32_t kHubActionSize = 256;

// Whether the command was stored for the hub, which does not answer. A failure is logged.
bool HubCover(std::u16string_view appID);
bool HubUncover(std::u16string_view appID);

}  // namespace services
