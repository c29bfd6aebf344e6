// The configuration report of the status page.

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "QuorlsMap/QuorlsMap.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "services/vlEscape.h"
#include "services/vlSharedLog.h"
#include "services/vlcfg_Runner.h"
#include "services/webSysMsg.h"

namespace services {

using platform::Concat;
using quorl::TQuorlsMap;

namespace {

// The labels are HTML; values and error texts are escaped here.

std::u16string OpenItem(std::u16string_view label, std::u16string_view value) {
  return Concat(u"<li>", label, u" = ", EscapeMarkup(value));
}

std::u16string Item(std::u16string_view label, std::u16string_view value,
                    std::u16string_view errorText = {}) {
  std::u16string item = OpenItem(label, value);
  if (!errorText.empty()) {
    platform::Append(item, u"<br />", InRed(u"WARNING:"), u" ", EscapeMarkup(errorText));
  }
  return item + u"</li>";
}

std::u16string KeyboxItems(const TQuorlsMap& map) {
  std::u16string html = Item(
      Concat(uR"(<a href=")", kFrameworkSite, uR"(/" target="_blank">QuorlsMap</a> Root Folder)"),
      map.QuorlsMapRootFolder());
  html += Item(u" Branch Keybox", map.BranchKeybox());
  if (const std::u16string warnings = map.BranchKeyboxWarnings(); !warnings.empty()) {
    html += Item(InRed(u" Branch Keybox Warnings"), warnings);
  }
  return html + Item(u" DefaultMapContext", map.DefaultMapContext());
}

std::u16string KeyedFileItems() {
  std::u16string html;
  for (const KeyedFile& file : {kCentralInfo, kNetworkInfo, kSystemMessages}) {
    const TextResult name = GetKeyedFileName(kConfigBranch, kKeyGroup, file.key);
    html += Item(Concat(u" Key2File ", kKeyGroup, u" ", file.key), name.value);
    if (file.key == kCentralInfo.key && !name.errorText.empty()) {
      html += Item(u" Key2File Warnings", name.errorText);
    }
  }
  return html;
}

std::u16string ServerProfileItem(TQuorlsMap& map) {
  quorl::TQuorlXmlDoc* doc = ActivateKeyedDoc(map, kNetworkInfo);
  std::u16string status = u"found.";
  if (doc == nullptr ||
      doc->QNode(nullptr, {u"LocalMachine/ServerProfiles/ServerProfile", u"@id", u"defprofile"},
                 quorl::TContextUsage::cxOptional) == nullptr) {
    status = Concat(u" ", InRed(u"not found"), u".<br />",
                    EscapeMarkup(doc == nullptr ? map.KeyLastError() : doc->LastError()));
  }
  return Concat(uR"(<li>ServerProfileID name="defprofile" status = )", status, u"</li>");
}

std::u16string RunnerSettingItems(std::u16string_view runnerID) {
  const TextResult errorLog = GetRunnerErrorLogFolder(runnerID);
  std::u16string html = OpenItem(u"ErrorLogFolder", errorLog.value);
  if (!errorLog.errorText.empty()) {
    html += OpenItem(u"Velmor Config Warnings", errorLog.errorText);
    html += u"(Make sure Internet Guest Account has READ access to this file.)";
  }
  html += u"</li>";
  html += Item(u"RequestValidation", brask::BoolToText(GetRunnerRequestValidation(runnerID)));
  html += OpenItem(u"UploadFolder", GetRunnerUploadFolder(runnerID));
  return html + Item(u"Upload Max Filesize",
                     Concat(GetRunnerUploadMaxFileSize(runnerID) / kBytesPerKB, u" kbytes"));
}

std::u16string CentralInfoItems() {
  std::u16string html = Item(u"RunnerTimeoutSec", Concat(GetRunnerTimeoutSec()));
  for (const char16_t* setting : {u"SessionDigits", u"SessionFolder", u"SessionLifeMinutes"}) {
    html +=
        Item(setting, ReadCentralInfoValue(Concat(u"Sessions/", setting), kValueAttr, {}).value);
  }
  return html;
}

std::u16string Report(std::u16string_view serverName) {
  TQuorlsMap map = TQuorlsMap::CreateForBranch(kConfigBranch);
  const std::u16string serverProfile = ServerProfileItem(map);

  std::u16string html = u"<h4>Configuration</h4><ul>";
  html += Item(u"SharedLogFolder", GetConnLayerSharedLogFolder());
  html += KeyboxItems(map);
  html += KeyedFileItems();
  const RunnerIdentity runner = GetRunnerID(brask::ModuleFileNameNoPrefix());
  html += Item(u" Runner ID", runner.id, runner.errorText);
  html += Item(u" Logging Level", runner.loggingLevel);
  html += serverProfile;
  const TextResult server = FindHttpServerID(serverName);
  html += Item(u" HttpServer ID", server.value, server.errorText);
  html += RunnerSettingItems(runner.id);
  html += CentralInfoItems();
  return html + u"</ul>";
}

}  // namespace

std::u16string InRed(std::u16string_view html) {
  return Concat(uR"(<span style="color:red;font-weight:700">)", html, u"</span>");
}

std::u16string AddEchoQuorlString(std::u16string_view name) {
  try {
    return Report(name);
  } catch (const std::exception& error) {
    brask::LogMethodException({}, u"AddEchoQuorlString", error);
    return Concat(u"<ul><li>Exception: ", EscapeMarkup(platform::MessageOf(error)), u"</li></ul>");
  }
}

}  // namespace services
