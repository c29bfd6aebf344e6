// The settings of one runner among those of a machine. Safe on any thread; each call reads the
// files anew. A missing file, node or attribute gives the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/Result.h"
#include "services/vlcfg_AppInfo.h"
#include "services/vlutil_QuorlsMap.h"

namespace quorl {
class TQuorlXmlDoc;
}
namespace xml {
class TWideXmlNode;
}

namespace services {

inline constexpr int32_t kBytesPerKB = 1024;

constexpr std::u16string_view GetConfigBranch() { return kConfigBranch; }

// The defaults are those of a runner that is not listed.
struct RunnerIdentity {
  std::u16string id;
  int32_t ordinal = 16;  // its place among the active runners, from 1
  std::u16string loggingLevel = u"none";
  std::u16string errorText;  // already logged
};

// The first active Runner node whose filespec is `fileSpec`, whatever the letter case. Does not
// raise.
RunnerIdentity GetRunnerID(std::u16string_view fileSpec);

// The id of the first HttpServer node whose nameStartsWith begins `name`. Logs its error text, and
// does not raise.
TextResult FindHttpServerID(std::u16string_view name);

// The XPath, in NetworkInfo, of one of a runner's settings.
std::u16string RunnerSettingPath(std::u16string_view runnerID, std::u16string_view setting);

bool GetRunnerRequestValidation(std::u16string_view runnerID);
// With its delimiter; created when missing.
std::u16string GetRunnerUploadFolder(std::u16string_view runnerID);
TextResult GetRunnerErrorLogFolder(std::u16string_view runnerID);
std::u16string GetRunnerAdvancedFlags(std::u16string_view runnerID);
// From 0 to 5000.
int32_t GetRunnerDelayMS(std::u16string_view runnerID);
// In bytes; a limit beyond 32 bits saturates.
int32_t GetRunnerUploadMaxFileSize(std::u16string_view runnerID);
std::u16string GetRunnerForcesThisAppID(std::u16string_view runnerID);

// Creates the folder when it is missing, and writes and deletes a file in it.
Result<bool> TestFolderWritable(std::u16string_view folder);

// 1 when the runner's error-log folder is writable; else 0, and a warning.
int32_t ErrorLogFolderReset(std::u16string_view runnerID);

// Part of a refresh. This layer keeps nothing about administrators, so there is nothing to drop.
inline void ResetAdminModeCache() {}

struct SessionCookie {
  std::u16string name;  // in upper case; empty for vlsnlURL
  TvlSessionNumberLocation mode = TvlSessionNumberLocation::vlsnlURL;
};

// From the application's VelmorApp node. A caller that has CentralInfo open passes the document and
// that node; otherwise the file is read, which may raise. Logs what is missing.
SessionCookie AppIDToSessionCookieNameEx(std::u16string_view appID,
                                         quorl::TQuorlXmlDoc* doc = nullptr,
                                         xml::TWideXmlNode* node = nullptr);

// How the status page marks a fault.
std::u16string InRed(std::u16string_view html);

// The configuration as a piece of HTML, with every value escaped. `name` is for FindHttpServerID. A
// failure is logged, and is then all that the report shows.
std::u16string AddEchoQuorlString(std::u16string_view name);

}  // namespace services
