#include "services/vlxpUtilsHub.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/bkSyncObjs.h"
#include "Brask/ucSystem.h"
#include "platform/Format.h"
#include "services/vlxpGlobal.h"

namespace services {

using platform::Concat;

namespace {

constexpr uint32_t kFirstAnswerPort = 7172;
constexpr uint32_t kPortsPerSlot = 128;

}  // namespace

HubAddress GetBrontleListenPortAndPID() {
  HubAddress hub;
  try {
    brask::TSharedMem block(kListenBlockName, kListenBlockSize);
    hub.port = block.Stream().ReadInteger();
    hub.pid = static_cast<uint32_t>(block.Stream().ReadInteger());
  } catch (const std::exception& error) {
    brask::LogMethodException({}, u"GetBrontleListenPortAndPID", error);
  }
  hub.listening = hub.port != 0 && hub.pid != 0 && brask::IsProcessRunning(hub.pid);
  return hub;
}

int32_t CalcARPort(int32_t rSlot, int32_t appIDNum) {
  if (rSlot < 1) {
    brask::LogError(Concat(u"CalcARPort: iRSlot is ", rSlot));
    return 0;
  }
  if (appIDNum < 1) {
    brask::LogError(Concat(u"CalcARPort: iAppIDNum is ", appIDNum));
    return 0;
  }
  return static_cast<int32_t>(kFirstAnswerPort + kPortsPerSlot * static_cast<uint32_t>(rSlot - 1));
}

std::u16string PortConnectionName(int32_t port) { return Concat(u"Global\\vlmemport", port); }

}  // namespace services
