#include "services/vlSharedLog.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/File.h"
#include "services/CachedFolder.h"
#include "services/vlutil_QuorlsMap.h"

namespace services {

namespace {

std::u16string FindSharedLogFolder() {
  auto [folder, errorText] =
      ReadNetworkInfoValue(u"LocalMachine/ConnectionLayer/SharedLogFolder", kValueAttr, {});
  if (!errorText.empty()) brask::LogWarning(u"GetConnLayerSharedLogFolder·" + errorText);
  if (IsUnusableFolder(folder)) folder = DefaultSharedLogFolder();
  if (!platform::CreateFolders(folder)) {
    brask::LogError(u"Required directory does not exist: " + folder);
  }
  return folder;
}

CachedFolder& SharedLogFolder() {
  static CachedFolder folder(FindSharedLogFolder);
  return folder;
}

}  // namespace

std::u16string DefaultSharedLogFolder() { return GetVLTemp() + u"vlLogs\\"; }

const std::u16string& GetConnLayerSharedLogFolder() { return SharedLogFolder().Get(); }

void StartSharedLog(std::u16string_view folder) {
  brask::SetLogFileLocation(folder, u"VelmorSharedLog");
  brask::RollLogFileName();
}

void FinalizeSharedLog() { SharedLogFolder().Forget(); }

}  // namespace services
