// The administrator's pages, as the HTML that stands inside <body>, and the cover files. Every text
// that is passed in is escaped here. Safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/Process.h"

namespace vlrun {

// The runner, and the address under which a request has reached it.
struct RunnerSite {
  std::u16string_view runnerID;
  std::u16string_view scheme;
  std::u16string_view serverName;
  std::u16string_view port;
  std::u16string_view serverSoftware;
};

// A request-variable text as headings and lists, with the password masked.
std::u16string SectionsToHtml(std::u16string_view sections);

// The page of r:echo; empty when it is not enabled. A failure on the way becomes the page.
std::u16string RunnerStatusPage(std::u16string_view sections, bool enabled, bool showConfiguration,
                                const RunnerSite& site, platform::RunState hubState);

// The page of r:version.
std::u16string EntireVersionResponse(bool enabled, const RunnerSite& site);

// Carries out r:refresh, when enabled, and returns its page.
std::u16string ResetRunnerCaches(bool enabled, const RunnerSite& site);

// These write and delete the cover file of an application, and leave things alone that are already
// as asked. They return the reason of a failure as HTML, and an empty text on success. The AppID
// becomes part of a path, so it must be a listed one.
std::u16string CoverApp(std::u16string_view appID, std::u16string_view clientAddress);
std::u16string UncoverApp(std::u16string_view appID);

// A step of FinalizeRunUtil.
void FinalizePages();

}  // namespace vlrun
