#include "services/Services.h"

#include "services/vlSharedLog.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlutil_QuorlsMapSysMsg.h"
#include "services/vlxpGlobal.h"
#include "services/webPrologue.h"

namespace services {

void InitializeServices() { StartSharedLog(); }

void FinalizeServices() {
  FinalizeHttpServerSettings();
  FinalizeIPCFolder();
  FinalizeSharedLog();
  FinalizeSystemMessages();
  FinalizeVLTemp();
}

}  // namespace services
