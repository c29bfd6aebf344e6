// Cover-page files: while an application has one, visitors get the cover page in its place. Safe on
// any thread. The AppID goes into the path unchanged, so the caller must have checked it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "services/Result.h"
#include "services/webSysMsgSituation.h"

namespace services {

// The key of the folder that holds a folder of each covered application, named by its AppID.
inline constexpr std::u16string_view kCoverPageInfoKey = u"CoverPageInfo";

// Empty when no folder is configured for them.
std::u16string CoverPageInfoFileName(std::u16string_view appID);

struct CoverPageInfo {
  bool found = false;  // the file was read; if not, the reason is logged
  std::u16string fileName;
  platform::DateTime coveredOnAt;
  int32_t expectedMinutes = 0;
  std::u16string reason;
  bool adminAccessAllowed = false;
};

// Reads `fileName`, or without one the application's own file. Raises EConvertError when the file
// holds an impossible date.
CoverPageInfo GetCoverPageInfo(std::u16string_view appID, std::u16string_view fileName = {});

// The situation AppCoverPage with these values.
TvlSituationDetailsRec CoverSituation(const CoverPageInfo& info);

// Writes or replaces the file, creating its folder. False, with the reason, when that fails; the
// failure is logged, not raised.
Result<bool> SetCoverPageInfo(std::u16string_view fileName, platform::DateTime coveredOnAt,
                              std::u16string_view expectedMinutes, std::u16string_view reason,
                              bool adminAccessAllowed);

}  // namespace services
