#include "vlrun/vlRunnerApps.h"

#include <algorithm>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "QuorlsMap/QuorlsMap.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMap.h"

namespace vlrun {

AppList AppList::Load() {
  auto map = quorl::TQuorlsMap::CreateForBranch(services::kConfigBranch);
  const services::ActivatedKey centralInfo = services::ActivateCentralInfo(&map);
  if (centralInfo.key == nullptr) throw platform::Exception(map.KeyLastError());
  quorl::TQuorlXmlDoc& doc = centralInfo.key->KeyedFile();
  if (!centralInfo.loaded) throw platform::Exception(doc.LastError());

  AppList list;
  int32_t number = 0;
  for (xml::TWideXmlNode* node : doc.Root()->FindNodes(u"VelmorApp")) {
    std::u16string appID = node->AttributeByName(u"AppID");
    services::SessionCookie cookie = services::AppIDToSessionCookieNameEx(appID, &doc, node);
    list.fDetails.push_back({std::move(appID), ++number, cookie.mode, std::move(cookie.name)});
  }
  list.fDetails.push_back({std::u16string(kRunnerAppID), kRunnerAppIDNum});
  list.fDetails.push_back({std::u16string(kHubAppID), kHubAppIDNum});
  std::ranges::stable_sort(list.fDetails, {}, &TvlRunnerAppDetailRec::AppID);
  return list;
}

const TvlRunnerAppDetailRec* AppList::Find(std::u16string_view appID) const {
  const auto found = std::ranges::find(fDetails, appID, &TvlRunnerAppDetailRec::AppID);
  return found == fDetails.end() ? nullptr : &*found;
}

int32_t AppList::AppID2Number(std::u16string_view appID) const {
  const TvlRunnerAppDetailRec* app = Find(platform::LowerCase(appID));
  return app ? app->AppIDNum : kUnknownAppIDNum;
}

int32_t AppList::QuickIsValidAppID(std::u16string_view appID, AppIDLocation location) const {
  const int place = static_cast<int>(location);
  if (appID.empty()) {
    brask::LogError(platform::Concat(u"QuickIsValidAppID: blank AppID at Location ", place));
  }
  const int32_t number = AppID2Number(appID);
  if (number == kUnknownAppIDNum && location == AppIDLocation::Paperwork) {
    brask::LogError(platform::Format(u"%s: Invalid AppID %s Location %d Y-%d-99",
                                     u"QuickIsValidAppID", brask::ClientText(appID), place,
                                     number));
  }
  return number;
}

services::SessionCookie AppList::AppIDToSessionCookieName(std::u16string_view appID) const {
  const TvlRunnerAppDetailRec* app = appID == kRunnerAppID ? nullptr : Find(appID);
  if (app == nullptr) return {};
  return {app->SessionCookieName, app->SessionNumLocation};
}

}  // namespace vlrun
