#include "vlrun/vlRunnerMessages.h"

#include <algorithm>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "services/webSysMsg.h"

namespace vlrun {
namespace {

using platform::Concat;
using platform::Utf16;
using platform::Utf8;
using services::TMimeKind;

std::string_view StatusText(int32_t code) {
  switch (code) {
    case kStatusOk: return "OK";
    case kStatusSystem: return "System Status";
    case kStatusMoved: return "Moved";
    case 403: return "Service Unavailable";
    case 500: return "Internal Server Error";
    default: return {};
  }
}

Page PageWithStatusText(std::u16string_view serverID, int32_t code, std::string_view statusText,
                        std::string body, std::u16string_view headers) {
  services::HttpPrologue prologue = services::VelmorHttpPrologue(
      serverID, code, statusText, std::ssize(body), Utf8(headers), /*includeStatusLine=*/true);
  return {std::move(prologue), std::move(body)};
}

bool IsDocument(std::u16string_view message, TMimeKind kind) {
  return (kind == TMimeKind::Html && message.find(u"<html") != message.npos) ||
         (kind == TMimeKind::Xml && message.starts_with(u"<?xml")) ||
         (kind == TMimeKind::Json && message.starts_with(u'{'));
}

std::u16string SystemMessageDocument(std::u16string_view message, std::u16string_view contentType) {
  const TMimeKind kind = services::MimeKindFromName(contentType);
  if (IsDocument(message, kind)) return std::u16string(message);
  const std::u16string escaped = services::EscapeForContentType(message, contentType);
  if (kind == TMimeKind::Json) return Concat(uR"({"Error":")", escaped, uR"("})");
  return services::WrapByContentType(escaped, contentType, u"Velmor System Message");
}

}  // namespace

std::string StatusLine(int32_t code) {
  return std::to_string(code).append(" ").append(StatusText(code));
}

std::string PerfectHttpStatus(std::string_view status) {
  if (status.empty()) {
    brask::LogNote(u"Http Status blank! Defaults to 200 OK");
    return StatusLine(kStatusOk);
  }
  if (status.starts_with("HTTP")) {
    constexpr std::string_view kProtocol = "HTTP/1.1 ";
    brask::LogWarning(Concat(u"stripping leading HTTP from status ", Utf16(status)));
    status.remove_prefix(std::min(status.size(), kProtocol.size()));
  }
  std::string perfect(status);
  if (status.find(' ') == status.npos) {
    brask::LogWarning(Concat(u"appending OK to status ", Utf16(status)));
    perfect += " OK";
  }
  return perfect;
}

services::HttpPrologue MakePrologue(std::u16string_view serverID, int32_t code,
                                    int64_t contentLength) {
  return services::VelmorHttpPrologue(serverID, code, StatusText(code), contentLength, {},
                                      /*includeStatusLine=*/true);
}

Page MakePage(std::u16string_view serverID, int32_t code, std::string body,
              std::u16string_view headers) {
  return PageWithStatusText(serverID, code, StatusText(code), std::move(body), headers);
}

Page FormatSystemMessage(std::u16string_view serverID, std::u16string_view message,
                         std::u16string_view contentType, int32_t code,
                         std::string_view statusText) {
  if (message.empty()) return {};
  return PageWithStatusText(serverID, code, statusText.empty() ? StatusText(code) : statusText,
                            Utf8(SystemMessageDocument(message, contentType)),
                            services::ContentTypeHeaderLine(TMimeKind::Custom, contentType));
}

std::string MakeHtmlSurround(std::u16string_view title, std::u16string_view body) {
  return Utf8(Concat(u"<!DOCTYPE HTML>\r\n<html><head><title>Runner ",
                     services::EscapeMarkup(title), u"</title></head>\r\n<body>", body,
                     u"</body></html>"));
}

}  // namespace vlrun
