#include "link/Lifetime.h"

#include <chrono>
#include <csignal>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlxpGlobal.h"

namespace standin {
namespace {

constexpr std::chrono::milliseconds kTick{200};

// Setting an event takes no lock: on Linux it is an atomic change and a system call, which a
// signal handler may make; on Windows the handler runs on a thread of its own.
void Interrupt(int) { Interruption().Set(); }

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
  Interruption();  // made before a signal can need it
  for (const int signal : {SIGINT, SIGTERM}) std::signal(signal, Interrupt);
  RequireConfiguration();
  services::GetIPCFolder();
}

platform::Event& Interruption() {
  static platform::Event interruption(u"", /*manualReset=*/true, /*initiallySet=*/false);
  return interruption;
}

void TickUntilInterrupted(const std::function<void()>& tick) {
  while (!Interruption().Wait(static_cast<uint32_t>(kTick.count()))) tick();
}

}  // namespace standin
