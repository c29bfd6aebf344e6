#include "link/Lifetime.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlxpGlobal.h"

namespace standin {
namespace {

constexpr std::chrono::milliseconds kTick{200};

std::atomic<bool> gInterrupted = false;

void RequireConfiguration() {
  const services::TextResult file = services::GetKeyedFileName(
      services::kConfigBranch, services::kKeyGroup, services::kNetworkInfo.key);
  if (platform::FileExists(file.value)) return;
  throw platform::Exception(platform::Concat(
      u"no configuration: no NetworkInfo file is found through the variable QuorlsMap, which is \"",
      platform::EnvironmentValue(u"QuorlsMap"), u'"'));
}

}  // namespace

void BeginService() {
  for (const int signal : {SIGINT, SIGTERM}) std::signal(signal, [](int) { gInterrupted = true; });
  RequireConfiguration();
  services::GetIPCFolder();
}

void TickUntilInterrupted(const std::function<void()>& tick) {
  while (!gInterrupted) {
    std::this_thread::sleep_for(kTick);
    tick();
  }
}

}  // namespace standin
