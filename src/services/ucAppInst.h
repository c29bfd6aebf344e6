// Gives each of the processes that play one role on this machine a number of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/NamedObjects.h"

namespace services {

inline constexpr int32_t kNoInstance = -1;

// The number stays taken while `handle` and its process live.
struct AppRoleClaim {
  int32_t instance = kNoInstance;
  std::unique_ptr<platform::InstanceClaim> handle;
};

std::u16string AppRolePipeName(std::u16string_view role, int32_t instance);

// Gives up `earlier`, then claims the lowest free number from 1 to 255, if there is one.
AppRoleClaim ClaimAppRoleInstance(std::u16string_view role, AppRoleClaim earlier = {});

}  // namespace services
