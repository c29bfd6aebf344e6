// The commands for the runner ("r") and the hub ("h"), and who may give them.
#include <algorithm>
#include <optional>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/QM_UTF8StringUtils.h"
#include "Brask/ucPos.h"
#include "Brask/ucSystem.h"
#include "QuorlsMap/QuorlsMapErrors.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "services/vlcfg_Runner.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlxpCover.h"
#include "services/webSysMsg.h"
#include "vlrun/runUtilPages.h"
#include "vlrun/vlRunner.h"
#include "vlrun/vlVersion.h"

namespace vlrun {
namespace {

using brask::SameText;
using platform::Concat;
using services::EscapeMarkup;

// Who administers when nothing else is configured: the loopback address alone, since a stranger can
// name a loopback host.
constexpr std::u16string_view kDefaultAdminScheme = u"http";
constexpr std::u16string_view kDefaultAdminAuthority = u"localhost:80";

constexpr std::u16string_view kCoverWord = u"covervlapp";
constexpr std::u16string_view kCoverCommand = u"r:covervlapp:";
constexpr std::u16string_view kUncoverCommand = u"r:uncovervlapp:";

// Only the place of the word counts, so "r/covervlapp/demo" is a cover command too.
bool IsCommand(std::u16string_view query, std::u16string_view command) {
  return brask::PosCI(kCoverWord, query) == brask::PosCI(kCoverWord, command);
}

bool IsLoopbackAddress(std::u16string_view address) {
  return address == u"127.0.0.1" || address == u"::1";
}

// For an authority: a host, ":" and a port.
bool NamesLoopbackHost(std::u16string_view authority) {
  std::u16string host = platform::LowerCase(authority.substr(0, authority.rfind(u':')));
  if (host.ends_with(u'.')) host.pop_back();
  return host == u"localhost" || host.ends_with(u".localhost") || host.starts_with(u"127.") ||
         host == u"[::1]" || host == u"::1";
}

// The setting, or its default when it has no value of its own. Nothing, with a warning, while not
// even the file of the settings can be found.
std::optional<std::u16string> ReadAdminSetting(std::u16string_view runnerID,
                                               std::u16string_view attribute,
                                               std::u16string_view defaultValue) {
  try {
    services::TextResult setting = services::ReadNetworkInfoValue(
        services::RunnerSettingPath(runnerID, u"AdminAccess"), attribute, defaultValue);
    if (!setting.errorText.empty()) brask::RollAndLogWarning(setting.errorText);
    return std::move(setting.value);
  } catch (const quorl::EQuorlException& error) {
    brask::RollAndLogWarning(Concat(u"IsAdminMode·", platform::MessageOf(error)));
    return std::nullopt;
  }
}

}  // namespace

// Leaves `answer` open for an administrator's hub command, which goes on to the hub.
void TVelmorRunner::RunnerOrHubCommand(Answer& answer, bool forRunner) {
  TvlRunnerJob& job = answer.Job();
  const bool admin = CheckSafeToProceed(job);
  if (!forRunner) {
    if (!admin) RunnerEchoCommand(answer);
  } else if (IsCommand(job.fRawQueryString, kCoverCommand)) {
    CoverCommand(answer, /*cover=*/true);
  } else if (IsCommand(job.fRawQueryString, kUncoverCommand)) {
    CoverCommand(answer, /*cover=*/false);
  } else {
    RunnerEchoCommand(answer);
  }
}

bool TVelmorRunner::CheckSafeToProceed(TvlRunnerJob& job) {
  if (!job.fSafeToProceed) job.fSafeToProceed = IsAdminMode(job);
  return *job.fSafeToProceed;
}

bool TVelmorRunner::IsAdminMode(const TvlRunnerJob& job) {
  const AdminAccess access = CachedAdminAccess();
  if (IsLoopbackAddress(job.fRemoteAddress)) return true;

  // The server name is the client's Host header, and any stranger can write "localhost" there.
  const std::u16string live = Concat(job.fServerName, u':', job.fRawPort);
  if (SameText(access.scheme, job.fRawScheme) && SameText(access.authority, live) &&
      !NamesLoopbackHost(access.authority)) {
    return true;
  }
  brask::LogNote(
      platform::Format(u"Did not match both config/live. Scheme: %s ? %s; Authority: %s ? %s",
                       access.scheme, job.fRawScheme, access.authority, brask::ClientText(live)));
  return false;
}

// The settings are read once, and kept. While the configuration cannot be found at all, the
// defaults count and the next command reads again.
TVelmorRunner::AdminAccess TVelmorRunner::CachedAdminAccess() {
  const std::lock_guard lock(FRunProtRW);
  if (!fRunProtAdminAccess) {
    std::optional<std::u16string> scheme =
        ReadAdminSetting(fRunnerID, u"scheme", kDefaultAdminScheme);
    std::optional<std::u16string> authority =
        ReadAdminSetting(fRunnerID, u"authority", kDefaultAdminAuthority);
    AdminAccess access{scheme.value_or(std::u16string(kDefaultAdminScheme)),
                       authority.value_or(std::u16string(kDefaultAdminAuthority))};
    if (!scheme || !authority) return access;
    fRunProtAdminAccess = std::move(access);
  }
  return *fRunProtAdminAccess;
}

void TVelmorRunner::RunnerEchoCommand(Answer& answer) {
  TvlRunnerJob& job = answer.Job();
  std::string body(brask::kUTF8BOM);
  if (!CheckSafeToProceed(job)) {
    brask::LogNote(u"N1052");
    body += MakeHtmlSurround(job.fRawQueryString, u"-");
  } else if (job.fRawQueryString == u"r:vers") {
    body += platform::Utf8(kVersionText);
  } else if (const auto text = AdminCommandText(job)) {
    body += MakeHtmlSurround(job.fRawQueryString, *text);
  } else {
    return SendCustomError(answer, kStatusNotFound, 0, u"Not Found");
  }
  TransmitPage(answer, MakePage(fHttpServerID, kStatusOk, std::move(body)));
}

// Carries the command out and gives the HTML of its page; nothing for an unknown one.
std::optional<std::u16string> TVelmorRunner::AdminCommandText(const TvlRunnerJob& job) {
  const std::u16string& command = job.fRawQueryString;
  const std::u16string software = ServerSoftware();
  const RunnerSite site{fRunnerID, job.fRawScheme, job.fServerName, job.fRawPort, software};
  if (command == u"r:pcv") return std::u16string(brask::BuildTargetCode());
  if (command == u"r:ipc") return u"x";
  if (command == u"r:version") return EntireVersionResponse(/*enabled=*/true, site);
  if (command == u"r:refresh") return ResetRunnerCaches(/*enabled=*/true, site);
  if (command == u"r:echo") {
    return RunnerStatusPage(job.fJobVars, IsEchoEnabled(), /*showConfiguration=*/true, site,
                            brask::GetProcessRunState(fHubPID));
  }
  return std::nullopt;
}

// The switch is read once, and kept. While the configuration cannot be found at all, a page takes
// the default and the next one reads again, so that the page can show what is wrong.
bool TVelmorRunner::IsEchoEnabled() {
  const std::lock_guard lock(FRunProtRW);
  if (!fIsEchoEnabled) {
    try {
      const services::TextResult setting = services::ReadCentralInfoValue(
          u"RunnerConfiguration/RunnerEchoEnabled", services::kValueAttr, u"true");
      fIsEchoEnabled = SameText(setting.value, u"true");
    } catch (const quorl::EQuorlException& error) {
      brask::RollAndLogWarning(Concat(u"IsEchoEnabled·", platform::MessageOf(error)));
      return true;
    }
  }
  return *fIsEchoEnabled;
}

void TVelmorRunner::CoverCommand(Answer& answer, bool cover) {
  TvlRunnerJob& job = answer.Job();
  std::u16string text =
      platform::FormatDateTime(services::kDateTimeFormat, platform::LocalNow()) + u"<br/><br/>";
  if (CheckSafeToProceed(job)) {
    text += CoverOrUncover(job, cover);
  } else {
    text += EscapeMarkup(Concat(u"Access denied to ", job.fRawQueryString, u" on ", job.fServerName,
                                u':', job.fRawPort, u'.'));
  }
  WritePage(answer,
            MakePage(fHttpServerID, kStatusOk, MakeHtmlSurround(job.fRawQueryString, text)));
}

// Tells the hub, sees to the cover file, and says in HTML how both went.
std::u16string TVelmorRunner::CoverOrUncover(const TvlRunnerJob& job, bool cover) {
  const std::u16string_view query = job.fRawQueryString;
  const std::u16string_view appID =
      query.substr(std::min(query.size(), (cover ? kCoverCommand : kUncoverCommand).size()));
  const std::u16string task = Concat(cover ? u"cover " : u"uncover ", EscapeMarkup(appID));
  if (Apps().AppID2Number(appID) < 1) {
    return Concat(u"Cannot ", task, u": no such application is listed.");
  }

  std::u16string text;
  if (!(cover ? services::HubCover(appID) : services::HubUncover(appID))) {
    text = Concat(u"Hub could not be asked to ", task, u": its command buffer cannot be opened.");
  } else if (!brask::IsProcessRunning(fHubPID)) {
    text = Concat(u"Hub could not be asked to ", task, u": it is not running.");
  } else {
    text = Concat(u"Hub has been asked to ", task, u'.');
  }
  const std::u16string reason = cover ? CoverApp(appID, job.fRemoteAddress) : UncoverApp(appID);
  if (!reason.empty()) platform::Append(text, u' ', reason);
  return text;
}

}  // namespace vlrun
