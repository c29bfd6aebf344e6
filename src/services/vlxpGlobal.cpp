#include "services/vlxpGlobal.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/File.h"
#include "services/CachedFolder.h"
#include "services/vlutil_QuorlsMap.h"

namespace services {

namespace {

std::u16string FindIPCFolder() {
  auto [folder, errorText] =
      ReadNetworkInfoValue(u"LocalMachine/ConnectionLayer/WorkingFolder", kValueAttr, {});
  if (!errorText.empty()) brask::RollAndLogWarning(u"GetIPCFolder·" + errorText);
  if (IsUnusableFolder(folder)) folder = DefaultIPCFolder();
  if (!platform::CreateFolders(folder)) {
    brask::LogError(u"Required Directory does not exist: " + folder);
  }
  return folder;
}

CachedFolder& IPCFolder() {
  static CachedFolder folder(FindIPCFolder);
  return folder;
}

}  // namespace

const std::u16string& GetIPCFolder() { return IPCFolder().Get(); }

std::u16string DefaultIPCFolder() { return GetVLTemp() + u"vlIPC\\"; }

void FinalizeIPCFolder() { IPCFolder().Forget(); }

}  // namespace services
