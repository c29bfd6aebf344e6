/*
 * Produces the HTML that a runner shows about itself, and carries out a few administrative
 * commands that answer with text. The status page is put together from the request sections, the
 * configuration or a notice that it is withheld, and the result of a write probe on the error log
 * folder. That probe's success is kept in one atomic flag, which the status page sets,
 * ResetRunnerCaches recomputes and FinalizePages clears. Covering and uncovering an app come down
 * to creating and removing one file, and both return an empty text for success. Values are escaped
 * as they are put into markup, so the helpers that return finished markup must not be escaped
 * again.
 */
#include "vlrun/runUtilPages.h"

#include <atomic>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "Brask/ucSystem.h"
#include "Brask/ucTime.h"
#include "QuorlsMap/QuorlsMap.h"
#include "QuorlsMap/QuorlsMapErrors.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "services/vlSharedLog.h"
#include "services/vlcfg_Runner.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlutil_QuorlsMapSysMsg.h"
#include "services/webSysMsg.h"
#include "vlrun/runUtilText.h"
#include "vlrun/runUtilUploads.h"
#include "vlrun/vlVersion.h"

namespace vlrun {
namespace {

using platform::Append;
using platform::Concat;
using platform::Format;
using platform::FormatDateTime;
using platform::kCrLf;
using services::EscapeMarkup;
using services::InRed;

// A folder that is not known to be writable is probed by every status page.
constinit std::atomic<bool> gErrorLogFolderWritable = false;

std::u16string Authority(const RunnerSite& site) {
  return EscapeMarkup(Concat(site.serverName, u':', site.port));
}

// The match is exact in case and only at the start of the line: "Auth Pass=abc" becomes "Auth
// Pass=********", while "auth pass=abc" passes unchanged. The number of stars is fixed, so the
// length of the password does not show either. The result views either `line` or a literal, so it
// must not outlive the text behind `line`.
std::u16string_view WithPasswordMasked(std::u16string_view line) {
  return line.starts_with(u"Auth Pass=") ? u"Auth Pass=********" : line;
}

// The hint to use localhost is left out when the request already came under exactly that server
// name.
std::u16string ConfigurationWithheld(const RunnerSite& site) {
  return Concat(u"<ul><li>Config data not published on ", Authority(site),
                site.serverName == u"localhost" ? u"" : u"&emsp;(Use localhost.)", u"</li></ul>");
}

std::u16string HubStateText(platform::RunState state) {
  if (state == platform::RunState::NotRunning) return InRed(u"False");
  return state == platform::RunState::Running ? u"True" : u"Inconclusive";
}

std::u16string ProcessItems(platform::RunState hubState) {
  return Concat(u"<li>PID = ", platform::CurrentProcessId(), u"</li><li>hInstance = ",
                platform::ModuleHandle(), u"</li><li>Current user = ",
                EscapeMarkup(brask::GetCurrentUserName()), u"</li><li>IPC = x</li>",
                u"<li> This runner sees The Hub by PID now: ", HubStateText(hubState), u"</li>");
}

// Returns finished markup: plain "TRUE", or the reason in red. Once a probe has succeeded, later
// calls skip both the folder lookup and the probe until the flag is cleared.
std::u16string ErrorLogFolderVerdict(std::u16string_view runnerID) {
  if (!gErrorLogFolderWritable) {
    const services::TextResult folder = services::GetRunnerErrorLogFolder(runnerID);
    if (!folder.errorText.empty()) {
      brask::RollAndLogWarning(Concat(u"RunnerStatusPage·", folder.errorText));
    }
    // A lookup that reported an error has only been logged; the probe still runs on whatever
    // folder value came back, and it alone decides the verdict.
    const services::Result<bool> probe = services::TestFolderWritable(folder.value);
    if (!probe.value) {
      return InRed(Concat(u"FALSE: ", EscapeMarkup(probe.errorText),
                          u" (Hint for IIS: Add write/modify permissions for Internet Guest "
                          u"Account)... or fix the ErrorLogFolder for this runner."));
    }
    // Only success is remembered. After a failure the flag stays false, so corrected permissions
    // show on the next status page without a reset.
    gErrorLogFolderWritable = true;
  }
  return u"TRUE";
}

// Gives a whole list item or nothing, so that the caller can put it into its list unconditionally.
std::u16string UploadFolderItem() {
  const std::u16string errors = GetUploadFolderErrors();
  if (errors.empty()) return {};
  return Concat(u"<li>Errors regarding upload folder: ", InRed(EscapeMarkup(errors)),
                u" If you have just installed for the first time, restarting the web server or a "
                u"system reboot should solve this problem.</li>");
}

// The page is there to show where the configuration is, so a key that cannot be resolved does not
// keep it from showing. The log tells why.
std::u16string DefaultAppIDOrNone() {
  // Only EQuorlException is turned into an empty ID; an exception of another type leaves
  // EntireVersionResponse as well.
  try {
    return services::GetDefaultAppID();
  } catch (const quorl::EQuorlException& error) {
    brask::RollAndLogWarning(Concat(u"EntireVersionResponse·", platform::MessageOf(error)));
    return {};
  }
}

// `now` goes in unescaped, so it must be text formatted here and not taken from a request.
std::u16string VersionReport(const RunnerSite& site, std::u16string_view now) {
  const std::u16string module =
      site.runnerID == u"unknown" ? Format(u" (for %s) ", brask::ModuleFileNameNoPrefix()) : u"";
  const std::u16string root = quorl::GetQuorlsMapRootFolder();
  const services::TextResult centralInfo = services::GetKeyedFileName(
      services::kConfigBranch, services::kKeyGroup, services::kCentralInfo.key);
  std::u16string html = Format(
      u"Runner ID: %s%s<br/>%s on %s as at %s.<p>Default AppID: %s; QuorlsMap root: %s; "
      u"VLCentralInfo.xml: %s; SharedLogFolder: %s</p>",
      EscapeMarkup(site.runnerID), EscapeMarkup(module), kVersionText,
      EscapeMarkup(site.serverSoftware), now, EscapeMarkup(DefaultAppIDOrNone()),
      EscapeMarkup(root), EscapeMarkup(centralInfo.value),
      EscapeMarkup(services::GetConnLayerSharedLogFolder()));
  // The check uses the unescaped root; the escaped form is for display only and could name a
  // different path.
  if (!platform::FolderExists(root)) {
    html += u"<p style=\"color:#DDD\">Error. This runner can not access the QuorlsMap root.</p>";
  }
  if (const std::u16string user = brask::GetCurrentUserName(); !user.empty()) {
    html += Format(u"<p>GetUserName: %s</p>", EscapeMarkup(user));
  }
  return html;
}

std::u16string CoverFailure(std::u16string_view reason) {
  return Concat(u"<br/>", EscapeMarkup(reason),
                u"<br/>Hint: for IIS, give the Internet Guest account write-permission.");
}

}  // namespace

// Each "[...]" line becomes a heading that opens a list, and the lines after it become items. So
// "[A]", "x=1", "[B]", "y=2" gives heading A with item x=1, then closes that list before heading B
// with item y=2. Empty lines give no item. The password is masked before escaping, while the line
// still has its original beginning.
std::u16string SectionsToHtml(std::u16string_view sections) {
  if (sections.empty()) return {};
  if (sections.ends_with(kCrLf)) sections.remove_suffix(kCrLf.size());
  std::u16string html;
  bool first = true;
  bool isHeader = false;
  ForEachPiece(sections, kCrLf, [&](std::u16string_view line) {
    isHeader = line.starts_with(u'[');
    if (isHeader) {
      Append(html, first ? u"" : u"</ul>\r\n", u"<h4>", EscapeMarkup(line), u"</h4>\r\n<ul>\r\n");
    } else if (!line.empty()) {
      Append(html, u"<li>", EscapeMarkup(WithPasswordMasked(line)), u"</li>\r\n");
    }
    first = false;
  });
  if (!isHeader) html += u"</ul>";
  return html;
}

// Empty when disabled. Should any step throw, the markup built so far is dropped and a single line
// with the escaped message is returned instead.
std::u16string RunnerStatusPage(std::u16string_view sections, bool enabled, bool showConfiguration,
                                const RunnerSite& site, platform::RunState hubState) {
  if (!enabled) return {};
  try {
    std::u16string html =
        Concat(u"<p><i>as of ", FormatDateTime(u"ddd dd-MMM hh:nn:ss", brask::NowUTC()),
               u" utc</i></p>", SectionsToHtml(sections));
    html += showConfiguration ? services::AddEchoQuorlString(site.serverSoftware)
                              : ConfigurationWithheld(site);
    Append(html, u"<ul>", showConfiguration ? ProcessItems(hubState) : u"", u"</ul>");
    Append(html, u"<ul><li> Can write to error log folder: ", ErrorLogFolderVerdict(site.runnerID),
           u"</li><li> Built-in plain-text logging was compiled into this DLL.</li>",
           UploadFolderItem(), u"</ul>");
    return html;
  } catch (const std::exception& error) {
    return Format(u"ECHO Exception: %s as at %s gmt", EscapeMarkup(platform::MessageOf(error)),
                  FormatDateTime(services::kDateTimeFormat, brask::NowUTC()));
  }
}

std::u16string EntireVersionResponse(bool enabled, const RunnerSite& site) {
  constexpr std::u16string_view kMethodName = u"EntireVersionResponse";
  brask::LogEnterMethod({}, kMethodName);
  const std::u16string now = FormatDateTime(services::kDateTimeFormat, platform::LocalNow());
  std::u16string html =
      enabled ? VersionReport(site, now)
              : Concat(u"Disabled on ", EscapeMarkup(site.scheme), u" on ", Authority(site), u' ',
                       now, u" for win64 runner id ", EscapeMarkup(site.runnerID));
  brask::LogExitMethod({}, kMethodName);
  return html;
}

// When disabled, nothing is reset. Otherwise the flag becomes true only if the folder reset
// returns 1; after any other result the next status page probes the folder again.
std::u16string ResetRunnerCaches(bool enabled, const RunnerSite& site) {
  if (!enabled) return Concat(u"Disabled on ", Authority(site));
  gErrorLogFolderWritable = services::ErrorLogFolderReset(site.runnerID) == 1;
  services::FreeSysMsgCaches();
  services::ResetAdminModeCache();
  return u"System message cache, admin mode cache and ErrorLogFolder have been reset.";
}

// An app that is already covered counts as success, and its file is left untouched, so the time
// and the note of the first covering stay. A failure or an exception comes back as escaped text
// with a hint about permissions.
std::u16string CoverApp(std::u16string_view appID, std::u16string_view clientAddress) {
  try {
    const std::u16string file = services::CoverPageInfoFileName(appID);
    if (file.empty()) return u"<br/>No folder is configured for cover pages.";
    if (platform::FileExists(file)) return {};
    const services::Result<bool> written = services::SetCoverPageInfo(
        file, platform::LocalNow(), u"0", Concat(u"unknown; command from ip#", clientAddress),
        /*adminAccessAllowed=*/true);
    return written.value ? u"" : CoverFailure(written.errorText);
  } catch (const std::exception& error) {
    return CoverFailure(platform::MessageOf(error));
  }
}

std::u16string UncoverApp(std::u16string_view appID) {
  try {
    const std::u16string file = services::CoverPageInfoFileName(appID);
    if (!platform::FileExists(file)) return {};
    platform::CodeSite().Send(u"Deleting", file);
    if (platform::RemoveFile(file)) return {};
    // The code is read straight after the failed removal, because a later system call could
    // replace it.
    const uint32_t code = platform::SystemErrorCode();
    // The file may have vanished between the existence check and the removal, for instance through
    // a second request. The app is then uncovered as asked, so this is success.
    if (platform::IsNotFoundError(code)) return {};
    return CoverFailure(Concat(u"Cannot delete ", file, u": ", platform::SystemErrorText(code)));
  } catch (const std::exception& error) {
    return CoverFailure(platform::MessageOf(error));
  }
}

// Afterwards the next status page probes the folder anew.
void FinalizePages() { gErrorLogFolderWritable = false; }

}  // namespace vlrun
