/*
 * Turns a situation, and for a failed upload the limit it broke, into the fixed words used for it.
 */
#include "services/webSysMsgSituation.h"

#include <iterator>

namespace services {

std::u16string_view SitAbbrevToStr(TvlSituationAbbrev situation) {
  // Indexed by the enumerator's value, so the names must keep the order of TvlSituationAbbrev.
  static constexpr std::u16string_view kNames[] = {
      u"AppIDBusy",   u"AppNotRunning", u"AppCoverPage",        u"RequestTimeout",   u"HubNotFound",
      u"UploadError", u"AppNotDefined", u"HubCapacityExceeded", u"SessionMaxActive",
  };
  const auto index = static_cast<size_t>(situation);
  return index < std::size(kNames) ? kNames[index] : u"";
}

std::u16string_view UploadDetailText(const TvlSituationDetailsRec& details) {
  if (details.SitAbbrev != TvlSituationAbbrev::vlsitUploadError) return {};
  // An upload that broke both limits counts as too big.
  if (details.IsTooBig) return u"MaxSizeKB";
  return details.IsTooSlow ? u"MaxSeconds" : u"Unknown";
}

}  // namespace services
