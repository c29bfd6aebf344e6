/*
 * Produces the answer the runner gives in an application's place: a body, its content type and the
 * "X-Status-" lines. RunnerSysMessageResponse writes the lines first, then ChoosePage looks up the
 * content type and the configured file. A template that exists goes on to ExpandSystemMessage, a
 * missing one is replaced by a built-in sentence, and a name that is no template becomes a
 * "LOCATION: " body. A standard exception from the lookup or the expansion is turned into the
 * body, so the caller still gets a response.
 */
#include "services/webSysMsg.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucPos.h"
#include "Brask/ucTime.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlutil_QuorlsMapSysMsg.h"
#include "services/webPrologue.h"

namespace services {

using platform::Format;
using platform::FormatDateTime;
using enum TvlSituationAbbrev;

namespace {

constexpr int32_t kDefaultTimeoutSec = 45;

// January for a name that is none.
int MonthOf(std::u16string_view name) {
  // The leading comma puts "Jan" at 1 and each further month 4 places later: "Mar" is at 9, and (9
  // - 1) / 4 + 1 = 3. The search minds case, so "MAR" gives January.
  constexpr std::u16string_view kMonths = u",Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec";
  const size_t at = kMonths.find(name);
  return at == std::u16string_view::npos ? 1 : (static_cast<int>(at) - 1) / 4 + 1;
}

std::u16string BuiltInMessage(TvlSituationAbbrev situation, std::u16string_view appID) {
  switch (situation) {
    case vlsitAppIDBusy: return Format(u"The queue is full for AppID %s.", appID);
    case vlsitAppNotRunning:
      return Format(
          u"The web application which should serve the requested AppID (%s) is not "
          u"currently running.",
          appID);
    case vlsitAppCoverPage:
      return Format(u"The application (%s) has been intentionally covered.", appID);
    case vlsitRequestTimeout:
      return Format(u"The requested WebApp could not finish your request in %d seconds.",
                    GetRunnerTimeoutSec());
    case vlsitHubNotFound:
      return u"The web application can not run right now.  The Hub is not available to route the "
             u"request.";
    case vlsitUploadError: return u"Invalid File Upload.";
    // There is no sentence for this one, so BuiltInPage gives an empty body.
    case vlsitAppNotDefined: break;
    case vlsitHubCapacityExceeded:
      return u"Capacity Exceeded.  Please contact the administrator if there appears to be a "
             u"problem.";
    case vlsitSessionMaxActive: return u"Too many active sessions.";
  }
  return {};
}

std::u16string BuiltInPage(TvlSituationAbbrev situation, std::u16string_view appID,
                           std::u16string_view contentType) {
  // The AppID comes from the client and is escaped here, before it goes into the sentence, since
  // WrapByContentType adds its markup without escaping.
  const std::u16string message =
      BuiltInMessage(situation, EscapeForContentType(appID, contentType));
  if (message.empty()) return {};
  return WrapByContentType(message, contentType,
                           situation == vlsitHubCapacityExceeded ? u"Capacity Exceeded" : u"");
}

// Sets the content type, and the body unless there is a template, whose name is the result.
std::u16string ChoosePage(const TvlSituationDetailsRec& details, const RequestTexts& request,
                          SysMessageResponse& response) {
  // First, so that the message of a lookup that fails has its content type too.
  response.contentType = GetMsgContentType(request.appID, request.pageID).contentType;
  SysMsgFile file = FindSysMsgFile(request.appID, request.pageID, details);
  response.contentType = file.contentType;

  // PosCI gives 0 when the name holds no template extension. Such a name is not opened as a file
  // but passed on as a location.
  if (brask::PosCI(kTemplateExtension, file.fileName) == 0) {
    response.body = u"LOCATION: " + file.fileName;
  } else if (platform::FileExists(file.fileName)) {
    return std::move(file.fileName);
  } else {
    brask::LogWarning(u"RunnerSysMessageResponse: Required system message file not found: " +
                      file.fileName);
    response.body = BuiltInPage(details.SitAbbrev, request.appID, file.contentType);
  }
  return {};
}

std::u16string StatusHeaderLines(const TvlSituationDetailsRec& details) {
  std::u16string lines;
  const auto add = [&lines](std::u16string_view name, const auto& value) {
    platform::Append(lines, u"X-Status-", name, u": ", value, platform::kCrLf);
  };
  add(u"Situation", SitAbbrevToStr(details.SitAbbrev));
  if (details.SitAbbrev == vlsitAppCoverPage) {
    add(u"CoveredOnAt", FormatDateTime(kDateTimeFormat, details.CoveredOnAt));
    // A line break left in the reason would end this header line and begin another.
    add(u"Reason", EscapeLineBreaks(details.ReasonText));
    add(u"ExpectedMinutes", details.ExpectedMinutes);
    // The cover's time plus its minutes: 13:07 and 30 minutes give 13:37.
    add(u"ExpectedOnAt", FormatDateTime(kCompactDateTimeFormat, details.ExpectedOnAt()));
  } else if (details.SitAbbrev == vlsitRequestTimeout) {
    add(u"TimeOutSec", details.TimeOutSec);
  } else if (details.SitAbbrev == vlsitUploadError) {
    add(u"UploadDetail", UploadDetailText(details));
    if (details.IsTooBig) add(u"UploadMaxSizeKB", details.UploadMaxSizeKB);
    if (details.IsTooSlow) add(u"UploadMaxSeconds", details.UploadMaxSeconds);
  }
  return lines;
}

}  // namespace

platform::DateTime DDMMMYYYYToDateTime(std::u16string_view text) {
  const platform::DateTime now = brask::NowUTC();
  // The fields below are cut at fixed places, so a text of the wrong length has to be turned away
  // first.
  if (text.size() != kDateTimeFormat.size()) return now;

  const auto field = [text](std::u16string_view name) {
    // A field stands where its letters stand in the format: "hh" is at 12 and 2 long, so the hour
    // is characters 12 and 13, counted from 0.
    return text.substr(kDateTimeFormat.find(name), name.size());
  };
  const auto number = [field](std::u16string_view name, int fallback) {
    // A field that is no number takes its value from the present time, and the seconds take 0.
    return platform::ParseInt(field(name)).value_or(fallback);
  };
  const platform::DateTimeParts present = platform::DecodeDateTime(now);
  return platform::EncodeDateTime({.year = number(u"yyyy", present.year),
                                   .month = MonthOf(field(u"MMM")),
                                   .day = number(u"dd", present.day),
                                   .hour = number(u"hh", present.hour),
                                   .minute = number(u"nn", present.minute),
                                   .second = number(u"ss", 0)});
}

SysMessageResponse RunnerSysMessageResponse(const TvlSituationDetailsRec& details,
                                            const RequestTexts& request) {
  // Made outside the try, so the status lines are there whatever happens to the page.
  SysMessageResponse response{.headerLines = StatusHeaderLines(details)};
  try {
    // The expansion reads the configuration too, for the situation's text and a cover file, so a
    // keybox that breaks after the lookup fails it as it would have failed the lookup.
    if (const std::u16string templateFile = ChoosePage(details, request, response);
        !templateFile.empty()) {
      response.body = ExpandSystemMessage(templateFile, details, request, response.contentType);
    }
  } catch (const std::exception& error) {
    brask::LogMethodException({}, u"RunnerSysMessageResponse", error);
    // The content type is whatever ChoosePage had set by then, so the message is escaped to match
    // the type that goes out with it. A failed expansion leaves nothing behind, since the body is
    // assigned only once it is complete.
    response.body = EscapeForContentType(platform::MessageOf(error), response.contentType);
  }
  return response;
}

std::u16string WrapByContentType(std::u16string_view message, std::u16string_view contentTypeName,
                                 std::u16string_view title) {
  // Follows the word order of MimeKindFromName: "application/xml" gets the XML document, while
  // "text/xml" counts as plain text and stays unwrapped. An empty name gives HTML.
  switch (MimeKindFromName(contentTypeName)) {
    case TMimeKind::Html:
      return Format(u"<html><head><title>%s</title></head><body>%s</body></html>", title, message);
    case TMimeKind::Xml:
      return Format(uR"(<?xml version="1.0" encoding="UTF-8" ?><error>%s</error>)", message);
    case TMimeKind::Json: return Format(uR"({ "Error": "%s" })", message);
    default: return std::u16string(message);
  }
}

int32_t GetRunnerTimeoutSec() {
  const TextResult read =
      ReadCentralInfoValue(u"RunnerConfiguration/RunnerTimeoutSec", kValueAttr, {});
  // A setting of "90" gives 90; a missing one, or one that is no number, gives 45.
  return platform::ParseInt(read.value).value_or(kDefaultTimeoutSec);
}

}  // namespace services
