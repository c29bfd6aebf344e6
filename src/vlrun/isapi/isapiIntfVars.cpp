// Reads a request from IIS, and writes the sections of its request variables.
#include <array>
#include <optional>
#include <utility>

#include "Brask/ucMetaChars.h"
#include "Brask/ucPos.h"
#include "Brask/ucString.h"
#include "Brask/ucURLEncode.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlcfg_Runner.h"
#include "vlrun/isapi/isapiIntf.h"
#include "vlrun/runUtilForms.h"
#include "vlrun/runUtilLines.h"
#include "vlrun/vlxpURL.h"

namespace vlrun::isapi {
namespace {

using platform::AnsiToUtf16;
using platform::Concat;

// Enough for nearly every value of the variables that hold all the headers, the cookies, and any
// other one.
constexpr uint32_t kLargestFirstBuffer = 16384;
constexpr uint32_t kCookieFirstBuffer = 8192;
constexpr uint32_t kUsualFirstBuffer = 2048;

uint32_t FirstBufferSize(std::string_view name) {
  if (name == "ALL_HTTP" || name == "HTTP_ALL") return kLargestFirstBuffer;
  return name == "HTTP_COOKIE" ? kCookieFirstBuffer : kUsualFirstBuffer;
}

std::u16string AnsiUpToZero(std::string_view buffer) {
  return AnsiToUtf16(buffer.substr(0, buffer.find('\0')));
}

std::string_view TextOf(const char* member) { return member == nullptr ? "" : member; }

// A server variable of any length; nothing when the server has none of that name.
std::optional<std::u16string> GetServerVarRaw(const ControlBlock& block, const char* name) {
  std::array<char, kLargestFirstBuffer> buffer;
  const uint32_t offered = FirstBufferSize(name);
  uint32_t size = offered;
  if (block.GetServerVariable(block.ConnID, name, buffer.data(), &size)) {
    return AnsiUpToZero({buffer.data(), offered});
  }
  if (size <= offered || platform::SystemErrorCode() != platform::isapi::kErrorInsufficientBuffer) {
    return std::nullopt;
  }
  std::string larger(size, '\0');
  if (!block.GetServerVariable(block.ConnID, name, larger.data(), &size)) return std::nullopt;
  return AnsiUpToZero(larger);
}

}  // namespace

std::u16string TVelmorRunnerISAPI::GetServerVar(const TvlRunnerJob& job, const char* name) {
  if (job.ISAPIBlock == nullptr) return {};
  return GetServerVarRaw(*job.ISAPIBlock, name).value_or(u"");
}

void TVelmorRunnerISAPI::SaveVars(TvlRunnerJob& job, RequestBody& body) {
  const ControlBlock& block = *job.ISAPIBlock;
  job.fRawQueryString = brask::UrlDecode(platform::Utf16(TextOf(block.lpszQueryString)));
  brask::ReplaceTagBrackets(job.fRawQueryString, brask::kSafeLT, brask::kSafeGT);
  job.fRawPathInfo = platform::Utf16(TextOf(block.lpszPathInfo));
  job.fContentType = AnsiToUtf16(TextOf(block.lpszContentType));
  job.fRawScheme = brask::SameText(GetServerVar(job, "HTTPS"), u"ON") ? u"https" : u"http";
  job.fRawPort = GetServerVar(job, "SERVER_PORT");
  job.fRemoteAddress = GetServerVar(job, "REMOTE_ADDR");
  job.fServerName = GetServerVar(job, "SERVER_NAME");
  job.fRawScriptName = GetServerVar(job, "SCRIPT_NAME");
  job.fRequestMethod = GetServerVar(job, "REQUEST_METHOD");
  if (ServerSoftware().empty()) SetServerSoftware(GetServerVar(job, "SERVER_SOFTWARE"));

  if (!IsSOAPRequest(job, body)) RouteByQueryString(job);
  TVelmorRunner::SaveVars(job, body);
}

void TVelmorRunnerISAPI::RouteByQueryString(TvlRunnerJob& job) {
  Route route = ParseQueryString(
      job.fRawQueryString, GetServerVar(job, "HTTP_COOKIE"),
      [this](std::u16string_view appID) { return Apps().AppIDToSessionCookieName(appID).name; });
  job.fAppID = std::move(route.appID);
  job.fCmd = std::move(route.command);
  job.fSessionCookieValid = route.cookieValid;
  services::SetVLString35(job.scheduleInput.WorkPageID, route.pageID);
  services::SetVLString10(job.scheduleInput.WorkSession, route.session);
}

std::u16string TVelmorRunnerISAPI::CGISection(const TvlRunnerJob& job) {
  constexpr size_t kUsualLength = 1024;
  std::u16string text;
  text.reserve(kUsualLength);
  const auto line = [&](std::u16string_view name, std::u16string_view value) {
    AppendHeaderLineIfValue(text, name, value);
  };
  const auto variables = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) AppendServerVariable(text, job, name);
  };

  text += u"[CGI]\r\n";
  variables({"GATEWAY_INTERFACE"});
  line(u"SERVER_SOFTWARE", ServerSoftware());
  line(u"SERVER_NAME", job.fServerName);
  line(u"SERVER_PORT", job.fRawPort);
  variables({"SERVER_ADMIN", "USER_AGENT", "HTTP_USER_AGENT", "SERVER_PROTOCOL", "REMOTE_HOST"});
  line(u"REMOTE_ADDR", job.fRemoteAddress);
  variables({"REMOTE_USER"});
  AppendAuthentication(text, job);
  variables({"HTTP_REFERER", "HTTP_FROM"});
  line(u"PATH_INFO", AnsiToUtf16(TextOf(job.ISAPIBlock->lpszPathInfo)));
  line(u"PATH_TRANSLATED", AnsiToUtf16(TextOf(job.ISAPIBlock->lpszPathTranslated)));
  line(u"SCRIPT_NAME", job.fRawScriptName);
  line(u"REQUEST_METHOD", job.fRequestMethod);
  line(u"QUERY_STRING", job.fRawQueryString);
  line(u"CONTENT_TYPE", job.fContentType);
  line(u"CONTENT_LENGTH", Concat(job.fContentLength));
  variables({"SERVER_PORT_SECURE", "CERT_COOKIE", "CERT_FLAGS", "CERT_ISSUER", "CERT_KEYSIZE",
             "CERT_SECRETKEYSIZE", "CERT_SERIALNUMBER", "CERT_SERVER_ISSUER", "CERT_SERVER_SUBJECT",
             "CERT_SUBJECT", "LOGON_USER", "HTTPS", "HTTPS_KEYSIZE", "HTTPS_SECRETKEYSIZE",
             "HTTPS_SERVER_ISSUER", "HTTPS_SERVER_SUBJECT", "URL"});
  text += platform::kCrLf;
  return text;
}

void TVelmorRunnerISAPI::AppendAuthentication(std::u16string& text, const TvlRunnerJob& job) {
  const std::u16string type = GetServerVar(job, "AUTH_TYPE");
  if (type.empty()) return;
  AppendHeaderLineIfValue(text, u"AUTH_USER", GetServerVar(job, "LOGON_USER"));
  AppendHeaderLineIfValue(text, u"AUTH_PASS",
                          brask::RightOfChar(u' ', GetServerVar(job, "HTTP_AUTHORIZATION")));
  AppendHeaderLineIfValue(text, u"AUTH_TYPE", type);
}

std::u16string TVelmorRunnerISAPI::ExpandVars(TvlRunnerJob& job, RequestBody& body, size_t room) {
  const int64_t maxUploadBytes = int64_t{RCfgUploadMaxFileSizeKB()} * services::kBytesPerKB;
  Form form =
      vlrun::ExpandVars(body, {.contentType = job.fContentType,
                               .pageID = services::GetVLString35(job.scheduleInput.WorkPageID),
                               .runnerID = RunnerID(),
                               .maxUploadBytes = maxUploadBytes,
                               .room = room});
  job.fJsonAnswer = form.jsonAnswer;
  job.fExceedMaxUploadFileSize = form.tooBig;
  job.fExceedMaxUploadSeconds = form.tooSlow;
  job.fUploadNotSaved = form.notSaved;
  job.fUploadedFiles = std::move(form.files);
  return std::move(form.text);
}

std::u16string TVelmorRunnerISAPI::ExtraHeadersSection(const TvlRunnerJob& job) {
  return ExtraHeadersText(GetServerVar(job, "ALL_HTTP"));
}

std::u16string TVelmorRunnerISAPI::SystemSection(const TvlRunnerJob& job) {
  std::u16string text = u"[System]\r\n";
  AppendHeaderLineIfValue(text, u"RefNo", Concat(job.hseJobRefNo.load()));
  AppendHeaderLineIfValue(text, u"TimeOut", Concat(TimeoutSec()));
  AppendHeaderLineIfValue(text, u"DLL", fDescription);
  AppendHeaderLineIfValue(text, u"RunnerID", RunnerID());
  for (const char* name : {"GMT_OFFSET", "DEBUG_MODE", "CONTENT_FILE", "OUTPUT_FILE"}) {
    AppendServerVariable(text, job, name);
  }
  return text;
}

}  // namespace vlrun::isapi
