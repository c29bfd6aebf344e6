// Joins the sections of the request variables.
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "vlrun/cgiVaMP.h"
#include "vlrun/runUtilCookies.h"
#include "vlrun/runUtilLines.h"
#include "vlrun/vlRunner.h"

namespace vlrun {
namespace {

// The decimal digits of any length, and far more than the request file puts before the variables.
constexpr size_t kLongestNumber = 20;
constexpr size_t kRequestFileStart = 512;

std::u16string CommandSection(std::u16string_view command) {
  if (!CommandNeedsSection(command)) return {};
  return platform::Concat(u"[VLCommand]\r\nVLCommand=", services::EscapeLineBreaks(command),
                          u"\r\n\r\n");
}

}  // namespace

bool CommandNeedsSection(std::u16string_view command) {
  return command.size() > std::tuple_size_v<services::TvlString30> ||
         services::EscapeToken(command) != command;
}

void TVelmorRunner::AppendServerVariable(std::u16string& text, const TvlRunnerJob& job,
                                         const char* name) {
  const std::u16string value = GetServerVar(job, name);
  if (!value.empty()) AppendHeaderLineIfValue(text, platform::Utf16(name), value);
}

void TVelmorRunner::SaveVars(TvlRunnerJob& job, RequestBody& body) {
  std::u16string extraHeaders = ExtraHeadersSection(job);
  if (!job.fSessionCookieValid) {
    extraHeaders =
        RenameInvalidSessionCookie(extraHeaders, Apps().AppIDToSessionCookieName(job.fAppID).name);
  }
  const std::u16string after =
      platform::Concat(CommandSection(job.fCmd), extraHeaders,
                       BuildAcceptSection(GetServerVar(job, "HTTP_ACCEPT")), SystemSection(job));
  // The form may be large, so the other sections are put around it, in room that it leaves for
  // them and for the first lines of the request file.
  job.fContentLength = body.ContentLength();
  std::u16string cgi = CGISection(job);
  job.fJobVars =
      ExpandVars(job, body, cgi.size() + kLongestNumber + after.size() + kRequestFileStart);
  // Only reading a chunked body tells its length.
  if (body.ContentLength() != job.fContentLength) {
    job.fContentLength = body.ContentLength();
    cgi = CGISection(job);
  }
  job.fJobVars.insert(0, cgi);
  job.fJobVars += after;
}

}  // namespace vlrun
