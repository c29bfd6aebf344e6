// The system-message page of a situation. Safe on any thread.
//
// Request text is escaped for the page's content type and is never searched for placeholders.
// Templates and situation texts go out as written, and so does a cover's reason except in JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "services/webSysMsgSituation.h"

namespace services {

// For platform::FormatDateTime: "05-Mar-2024 13:07:09" and "20240305 13:07".
inline constexpr std::u16string_view kDateTimeFormat = u"dd-MMM-yyyy hh:nn:ss";
inline constexpr std::u16string_view kCompactDateTimeFormat = u"yyyymmdd hh:nn";

// Reads kDateTimeFormat with English month names. A text of another length gives the present UTC
// time. Raises EConvertError for an impossible date.
platform::DateTime DDMMMYYYYToDateTime(std::u16string_view text);

// What a page may say about the request, all of it as the client sent it.
struct RequestTexts {
  std::u16string_view appID;
  std::u16string_view pageID;
  std::u16string_view session;
  std::u16string_view command;
  std::u16string_view url;
  std::u16string_view queryString;

  // False for an AppID that is not in the list of applications. Its cover file is not looked for.
  bool appIsListed = true;
};

struct SysMessageResponse {
  std::u16string body;
  std::u16string contentType;  // empty when the configuration cannot be found
  std::u16string headerLines;  // the "X-Status-" lines, each with its CR LF
};

// The configured template, else a built-in sentence. A failed lookup or expansion is logged and its
// message is the body.
SysMessageResponse RunnerSysMessageResponse(const TvlSituationDetailsRec& details,
                                            const RequestTexts& request);

// Replaces `builder` by the expanded template. False, and "File not loaded: " and the name, when
// the file is empty or cannot be read.
bool ExpandSystemMessageInto(std::u16string_view fileName, const TvlSituationDetailsRec& details,
                             const RequestTexts& request, std::u16string_view contentType,
                             std::u16string& builder);
std::u16string ExpandSystemMessage(std::u16string_view fileName,
                                   const TvlSituationDetailsRec& details,
                                   const RequestTexts& request, std::u16string_view contentType);

// `message` as a small HTML, XML or JSON document, or else as it is. Nothing is escaped here; see
// EscapeForContentType.
std::u16string WrapByContentType(std::u16string_view message, std::u16string_view contentTypeName,
                                 std::u16string_view title = {});

// Read from CentralInfo by each call.
int32_t GetRunnerTimeoutSec();

}  // namespace services
