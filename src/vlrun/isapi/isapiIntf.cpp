#include "vlrun/isapi/isapiIntf.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucSystem.h"
#include "platform/Format.h"
#include "services/vlcfg_Runner.h"
#include "services/webPrologue.h"
#include "vlrun/vlVersion.h"

namespace vlrun::isapi {

std::u16string ExtensionDescription() {
  return platform::Concat(u"VELMOR ISAPI DLL (", kVersionText, u") ", brask::BuildTargetCode());
}

TVelmorRunnerISAPI::TVelmorRunnerISAPI(std::u16string_view runnerID, int32_t runnerOrdinal)
    : TVelmorRunner(u"TVelmorRunnerISAPI", u"iis", runnerID, runnerOrdinal),
      UseServerRedirect(!services::GetRunnerAdvancedFlags(runnerID).starts_with(u"hseurl")) {}

TVelmorRunnerISAPI::~TVelmorRunnerISAPI() {
  DestroyHubContactReceive([](Answer& answer) {
    try {
      SendStartingOrBusy(answer, Unavailable::Busy);
    } catch (const std::bad_alloc&) {
      // Nothing may leave a destructor, and the Answer needs no memory for its bare 500.
    }
  });
  fTransmissions.WaitUntilNone();
}

bool TVelmorRunnerISAPI::Task_HttpExtension_04_Update(bool inChargeOfSetUp) {
  try {
    DoUpdate();
    if (inChargeOfSetUp) {
      services::LoadHttpServerSettings(GetHttpServerID());
      i1Complete = true;
    }
    if (!i1Complete) brask::LogProgrammerError(u"Not in charge, and not complete");
    return i1Complete;
  } catch (const std::exception& error) {
    if (inChargeOfSetUp) fSetUpVacant = true;
    brask::LogMethodException(fClassName, u"Task_HttpExtension_04_Update EE02", error);
    return false;
  }
}

}  // namespace vlrun::isapi
