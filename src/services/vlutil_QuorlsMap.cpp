#include "services/vlutil_QuorlsMap.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "QuorlsMap/QuorlsMapReads.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "services/CachedFolder.h"

namespace services {

using quorl::TQuorlsMap;

namespace {

constexpr auto kContextUsage = quorl::TContextUsage::cxOptional;
constexpr auto kUserNameUsage = quorl::TUserNameUsage::usrNone;
constexpr std::u16string_view kFallbackAppID = u"appvers";

std::u16string FindVLTemp() {
  auto [folder, errorText] = ReadKeyedFolder(u"VLTemp");
  if (!errorText.empty()) brask::LogWarning(u"GetVLTemp·" + errorText);
  if (folder.empty()) folder = platform::EnvironmentValue(u"VLTEMP");
  if (folder.empty()) folder = brask::GetTempFolder();  // which begins with TEMP
  if (!platform::CreateFolders(folder)) {
    brask::LogError(u"GetVLTemp: Could not create directory: " + folder);
  }
  return folder;
}

CachedFolder& VLTemp() {
  static CachedFolder folder(FindVLTemp);
  return folder;
}

}  // namespace

TextResult ReadKeyedValue(const KeyedFile& file, std::u16string_view xPath,
                          std::u16string_view attrName, std::u16string_view defaultValue) {
  auto read = quorl::BranchKeyedNodeAttr(kConfigBranch, kKeyGroup, file.key, file.root, {xPath},
                                         kContextUsage, kUserNameUsage, attrName,
                                         std::u16string(defaultValue));
  return {quorl::ValueToText(read.value), std::move(read.errorText)};
}

TextResult ReadKeyedFolder(std::u16string_view keyName) {
  auto read =
      quorl::BranchKeyedFolder(kConfigBranch, kKeyGroup, keyName, kContextUsage, kUserNameUsage);
  return {std::move(read.folder), std::move(read.keyedDetail.ErrorMessage)};
}

TextResult ReadNetworkInfoValue(std::u16string_view xPath, std::u16string_view attrName,
                                std::u16string_view defaultValue, bool clearErrorOnDefault) {
  TextResult read = ReadKeyedValue(kNetworkInfo, xPath, attrName, defaultValue);
  if (clearErrorOnDefault && read.value == defaultValue) read.errorText.clear();
  return read;
}

TextResult ReadCentralInfoValue(std::u16string_view xPath, std::u16string_view attrName,
                                std::u16string_view defaultValue) {
  return ReadKeyedValue(kCentralInfo, xPath, attrName, defaultValue);
}

std::u16string GetDefaultAppID() {
  const auto [appID, errorText] =
      ReadCentralInfoValue(u"HubProcess/DefaultAppID", kValueAttr, kFallbackAppID);
  if (!errorText.empty()) brask::RollAndLogWarning(errorText);
  return platform::LowerCase(appID.empty() ? kFallbackAppID : appID);
}

TextResult GetKeyedFileName(std::u16string_view branch, std::u16string_view keyGroup,
                            std::u16string_view keyName) {
  try {
    TQuorlsMap map = TQuorlsMap::CreateForBranch(branch);
    return {
        map.ActivateKey(keyGroup, keyName, kContextUsage, kUserNameUsage, u"n/a").KeyedFileName()};
  } catch (const std::exception& error) {
    return {.errorText = platform::MessageOf(error)};
  }
}

ActivatedKey ActivateCentralInfo(TQuorlsMap* map) {
  if (map == nullptr) return {};
  quorl::TQuorlKey& key = map->ActivateKey(kKeyGroup, kCentralInfo.key, kContextUsage,
                                           kUserNameUsage, kCentralInfo.root);
  return {&key, key.KeyedFileName(), key.KeyedFile().LoadFile()};
}

quorl::TQuorlXmlDoc* ActivateKeyedDoc(TQuorlsMap& map, const KeyedFile& file) {
  return map.ActivateKeyDoc(kKeyGroup, file.key, kContextUsage, kUserNameUsage, file.root);
}

const std::u16string& GetVLTemp() { return VLTemp().Get(); }

void FinalizeVLTemp() { VLTemp().Forget(); }

std::u16string Go2PIDFileName(std::u16string_view folder, std::u16string_view session,
                              std::u16string_view appID) {
  return platform::Concat(platform::WithTrailingDelimiter(folder), u"applink\\", session, u'_',
                          appID, u".go2pid");
}

}  // namespace services
