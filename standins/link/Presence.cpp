#include "link/Presence.h"

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "services/vlxpGlobal.h"
#include "services/vlxpUtilsFiles.h"

namespace standin {

using platform::Concat;
using services::kHeartbeatExtension;
using services::kHeartbeatPrefix;

namespace {

constexpr std::u16string_view kBeforePid = u"-vlapp";

// Beyond the answer port of every runner slot.
constexpr int32_t kFirstPort = 1'000'000;

}  // namespace

std::u16string InstanceID::HeartbeatFile() const {
  return Concat(services::GetIPCFolder(), kHeartbeatPrefix, appID, kBeforePid, pid,
                kHeartbeatExtension);
}

std::u16string InstanceID::MutexName() const {
  return Concat(u"Global\\", appID, kBeforePid, pid, u".mutex");
}

int32_t InstanceID::Port() const { return static_cast<int32_t>(kFirstPort + pid); }

std::vector<InstanceID> ListInstances() try {
  const std::u16string pattern =
      Concat(kHeartbeatPrefix, u'*', kBeforePid, u'*', kHeartbeatExtension);
  std::vector<InstanceID> instances;
  for (const std::u16string& file : platform::ListFiles(services::GetIPCFolder(), pattern)) {
    const std::u16string stem =
        platform::LowerCase(platform::WithoutExtension(file).substr(kHeartbeatPrefix.size()));
    const size_t end = stem.rfind(kBeforePid);
    if (const auto pid = platform::ParseInt(stem.substr(end + kBeforePid.size()))) {
      instances.push_back({stem.substr(0, end), static_cast<uint32_t>(*pid)});
    }
  }
  return instances;
} catch (const platform::EOSError&) {
  return {};
}

platform::Event ArrivalEvent() {
  return {u"Global\\vlapp-arrival.event", /*manualReset=*/false, /*initiallySet=*/false};
}

}  // namespace standin
