// Status lines and small pages that the runner writes itself. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/webPrologue.h"

namespace vlrun {

inline constexpr int32_t kStatusOk = 200;
inline constexpr int32_t kStatusSystem = 211;  // a page about a situation
inline constexpr int32_t kStatusMoved = 302;
inline constexpr int32_t kStatusNotFound = 404;

// A whole response, in UTF-8.
struct Page {
  services::HttpPrologue prologue;
  std::string body;
};

// The number, a blank and its text; most numbers have none.
std::string StatusLine(int32_t code);

// `status` as the server wants it: never empty, without the protocol in front, and with a text.
std::string PerfectHttpStatus(std::string_view status);

// The status line and the header block of a page of `contentLength` bytes.
services::HttpPrologue MakePrologue(std::u16string_view serverID, int32_t code,
                                    int64_t contentLength);

// Adds the status line and the header block, into which `headers` are merged.
Page MakePage(std::u16string_view serverID, int32_t code, std::string body,
              std::u16string_view headers = {});

// `message`, escaped and wrapped as a document of the content type unless it is one already. An
// empty message gives an empty Page.
Page FormatSystemMessage(std::u16string_view serverID, std::u16string_view message,
                         std::u16string_view contentType, int32_t code,
                         std::string_view statusText = {});

// The frame of a command's page. `title` is escaped here; `body` is HTML.
std::string MakeHtmlSurround(std::u16string_view title, std::u16string_view body);

}  // namespace vlrun
