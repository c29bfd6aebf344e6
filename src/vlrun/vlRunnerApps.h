// The list of applications.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/vlcfg_Runner.h"
#include "services/vlxpHubConst.h"

namespace vlrun {

// The runner and the hub take commands as if they were applications.
using services::kHubAppID;
using services::kRunnerAppID;

// Configured applications are numbered from 1, in the order of the configuration.
inline constexpr int32_t kHubAppIDNum = -10;
inline constexpr int32_t kRunnerAppIDNum = -20;
inline constexpr int32_t kUnknownAppIDNum = -99;

// Who checks an AppID. The guesses at a SOAP path are not worth an error when they are wrong.
enum class AppIDLocation { Paperwork = 1, LongSOAPPath = 2, ShortSOAPPath = 3, BareSOAPPath = 4 };

struct TvlRunnerAppDetailRec {
  std::u16string AppID;
  int32_t AppIDNum = 0;
  services::TvlSessionNumberLocation SessionNumLocation{};
  std::u16string SessionCookieName;
};

// It never changes, so any thread may read it.
class AppList {
 public:
  // An empty list.
  AppList() = default;

  // Reads CentralInfo; raises when that cannot be loaded.
  static AppList Load();

  // Finds `appID` in any letter case, provided that it is configured in lower case.
  int32_t AppID2Number(std::u16string_view appID) const;

  // AppID2Number, with errors in the log.
  int32_t QuickIsValidAppID(std::u16string_view appID, AppIDLocation location) const;

  // For the application that is spelled exactly so; none for any other.
  services::SessionCookie AppIDToSessionCookieName(std::u16string_view appID) const;

 private:
  const TvlRunnerAppDetailRec* Find(std::u16string_view appID) const;

  std::vector<TvlRunnerAppDetailRec> fDetails;  // sorted by AppID
};

}  // namespace vlrun
