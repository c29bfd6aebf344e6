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
  // The form comes before [CGI], since only reading a chunked body tells its length.
  job.fJobVars = ExpandVars(job, body);
  job.fContentLength = body.ContentLength();
  // It may be large, so the other sections are put around it.
  job.fJobVars.insert(0, CGISection(job));
  platform::Append(job.fJobVars, CommandSection(job.fCmd), extraHeaders,
                   BuildAcceptSection(GetServerVar(job, "HTTP_ACCEPT")), SystemSection(job));
}

}  // namespace vlrun
