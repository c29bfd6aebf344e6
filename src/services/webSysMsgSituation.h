// The situations in which the runner answers in an application's place.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace services {

enum class TvlSituationAbbrev : uint8_t {
  vlsitAppIDBusy,
  vlsitAppNotRunning,
  vlsitAppCoverPage,
  vlsitRequestTimeout,
  vlsitHubNotFound,
  vlsitUploadError,
  vlsitAppNotDefined,
  vlsitHubCapacityExceeded,
  vlsitSessionMaxActive,
};

// "AppIDBusy" and so on; empty for a value that is no situation.
std::u16string_view SitAbbrevToStr(TvlSituationAbbrev situation);

// Only the fields of the situation at hand are looked at.
struct TvlSituationDetailsRec {
  TvlSituationAbbrev SitAbbrev{};

  // RequestTimeout
  int32_t TimeOutSec = 0;

  // UploadError
  bool IsTooBig = false;
  bool IsTooSlow = false;
  int32_t UploadMaxSizeKB = 0;
  int32_t UploadMaxSeconds = 0;

  // AppCoverPage. While time and minutes are both zero, the page takes all three from the file.
  platform::DateTime CoveredOnAt;
  int32_t ExpectedMinutes = 0;
  std::u16string ReasonText;

  platform::DateTime ExpectedOnAt() const {
    return CoveredOnAt + std::chrono::minutes(ExpectedMinutes);
  }
};

// Which limit an upload broke: "MaxSizeKB", "MaxSeconds" or "Unknown". Empty in other situations.
std::u16string_view UploadDetailText(const TvlSituationDetailsRec& details);

}  // namespace services
