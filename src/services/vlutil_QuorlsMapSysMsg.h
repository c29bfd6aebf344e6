// Which page a situation gets, and in which content type, by the SystemMessages file. Safe on any
// thread. Raises EQuorlException when that file's key cannot be resolved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/webSysMsgSituation.h"

namespace services {

inline constexpr std::u16string_view kTemplateExtension = u".vlmsg";

// Loads the content types and overrides, once per process; whatever needs them calls it. False when
// they were loaded already.
bool LoadSystemMessages();

struct MsgContentType {
  std::u16string appID;  // without a leading "-"
  std::u16string contentType;
  std::u16string suffix;       // for the name of the message file
  int32_t overrideIndex = -1;  // of the override that matches the page, if one does
};

MsgContentType GetMsgContentType(std::u16string_view appID, std::u16string_view pageID);

// Whether an override that `pageID` begins with has this content type. Letter case counts in both.
bool OverrideHasContentType(std::u16string_view pageID, std::u16string_view contentType);

struct SysMsgFile {
  std::u16string contentType;
  std::u16string fileName;  // a template, which may be missing, or a location; never empty
};

// The answer is cached by the file's own spelling of `appID`, whose letter case does not count, or
// for all AppIDs that have no entries of their own at once; so any text may be passed. Nothing is
// cached while the SystemMessages file does not load.
SysMsgFile FindSysMsgFile(std::u16string_view appID, std::u16string_view pageID,
                          const TvlSituationDetailsRec& details);

// The situation's short text, cached unless empty.
std::u16string GetSituationText(TvlSituationAbbrev situation);

// Forgets the cached files and texts, but not what LoadSystemMessages loaded.
void FreeSysMsgCaches();

void FinalizeSystemMessages();

}  // namespace services
