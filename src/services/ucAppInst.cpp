#include "services/ucAppInst.h"

#include <utility>

#include "platform/Format.h"

namespace services {

namespace {

constexpr int32_t kLastInstance = 255;

}  // namespace

std::u16string AppRolePipeName(std::u16string_view role, int32_t instance) {
  return platform::Format(uR"(\\.\pipe\AppRolePipe_%s_%d)", role, instance);
}

AppRoleClaim ClaimAppRoleInstance(std::u16string_view role, AppRoleClaim earlier) {
  earlier.handle.reset();
  for (int32_t instance = 1; instance <= kLastInstance; ++instance) {
    if (auto handle = platform::InstanceClaim::TryClaim(AppRolePipeName(role, instance))) {
      return {instance, std::move(handle)};
    }
  }
  return {};
}

}  // namespace services
