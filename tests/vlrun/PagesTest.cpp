/*
 * Checks the HTML that administrators get: status, version, cache reset and application cover
 * pages. The fixture's `config` supplies a data folder in which tests put plain files where
 * folders are needed, to provoke failures. Folder check results outlive a single page call, so the
 * order of steps within a test matters.
 */
#include "vlrun/runUtilPages.h"

#include <gmock/gmock.h>

#include "RunUtilFixture.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMapCover.h"

namespace vlrun {
namespace {

using namespace testing;
using platform::RunState;
using platform::Utf8;
using AdminPages = test::RunUtilFixture;

// Host and server carry angle brackets so that a page which fails to escape them is caught.
constexpr RunnerSite kSite{u"main", u"http", u"<host>", u"81", u"<server>"};

std::string StatusPage(bool showConfiguration = true, RunState hub = RunState::Running) {
  return Utf8(RunnerStatusPage(u"[CGI]\r\nA=b\r\n", true, showConfiguration, kSite, hub));
}

TEST(SectionsToHtml, ListsEachSectionEscapedAndWithoutThePassword) {
  // The password value is replaced by a fixed run of asterisks, so not even its length shows.
  EXPECT_EQ(Utf8(SectionsToHtml(u"[CGI]\r\nAuth Pass=secret\r\n\r\n[B]\r\n<a>=&\r\n")),
            "<h4>[CGI]</h4>\r\n<ul>\r\n<li>Auth Pass=********</li>\r\n</ul>\r\n"
            "<h4>[B]</h4>\r\n<ul>\r\n<li>&lt;a&gt;=&amp;</li>\r\n</ul>");
  EXPECT_EQ(Utf8(SectionsToHtml(u"[A]\r\n")), "<h4>[A]</h4>\r\n<ul>\r\n");
  EXPECT_EQ(Utf8(SectionsToHtml(u"")), "");
}

TEST_F(AdminPages, TheStatusPageShowsWhatItMay) {
  // With the second argument false the page is empty, even though configuration display is
  // switched on.
  EXPECT_EQ(RunnerStatusPage(u"[CGI]\r\n", false, true, kSite, RunState::Running), u"");
  EXPECT_THAT(StatusPage(), AllOf(StartsWith("<p><i>as of "), HasSubstr("<h4>Configuration</h4>"),
                                  HasSubstr("<li>IPC = x</li>"), HasSubstr("by PID now: True<"),
                                  Not(HasSubstr("<server>"))));
  EXPECT_THAT(StatusPage(true, RunState::NotRunning), HasSubstr(":700\">False</span></li></ul>"));
  EXPECT_THAT(StatusPage(true, RunState::Unknown), HasSubstr("by PID now: Inconclusive<"));
  // Only the time at the start varies, so the whole remainder is compared. Request sections still
  // appear when configuration is withheld.
  EXPECT_THAT(
      StatusPage(false),
      EndsWith(
          " utc</i></p><h4>[CGI]</h4>\r\n<ul>\r\n<li>A=b</li>\r\n</ul>"
          "<ul><li>Config data not published on &lt;host&gt;:81&emsp;(Use localhost.)</li></ul>"
          "<ul></ul><ul><li> Can write to error log folder: TRUE</li>"
          "<li> Built-in plain-text logging was compiled into this DLL.</li></ul>"));
}

TEST_F(AdminPages, FolderFaultsShowUntilTheyAreMended) {
  // A plain file now occupies the path of the error log folder, so the write check fails.
  const std::u16string obstacle = config.WriteData(u"errors", "");
  EXPECT_THAT(StatusPage(), HasSubstr("\">FALSE: "));
  // No reset is needed here: a failed check is repeated on the next page, unlike a successful one.
  ASSERT_TRUE(platform::RemoveFile(obstacle));
  EXPECT_THAT(StatusPage(), HasSubstr("log folder: TRUE"));

  ASSERT_TRUE(platform::RemoveFolderTree(obstacle));
  config.WriteData(u"errors", "");
  EXPECT_THAT(StatusPage(), HasSubstr("log folder: TRUE")) << "a success is remembered";
  // A refused reset must leave the remembered success alone, which the next page confirms. Only
  // the permitted reset makes the blocking file show up.
  EXPECT_EQ(Utf8(ResetRunnerCaches(false, kSite)), "Disabled on &lt;host&gt;:81");
  EXPECT_THAT(StatusPage(), HasSubstr("log folder: TRUE"));
  EXPECT_THAT(Utf8(ResetRunnerCaches(true, kSite)), EndsWith(" have been reset."));
  EXPECT_THAT(StatusPage(), HasSubstr("\">FALSE: "));

  ASSERT_TRUE(platform::RemoveFolderTree(config.DataPath(u"uploads")));
  config.WriteData(u"uploads", "");
  // Has to run after the folder is replaced by a file, since the status page then reports the
  // fault met here.
  SetUploadTempFilePath(u"main");
  EXPECT_THAT(StatusPage(), HasSubstr("<li>Errors regarding upload folder: <span"));
}

TEST_F(AdminPages, TheVersionPageNamesTheRunnerAndItsConfiguration) {
  EXPECT_THAT(Utf8(EntireVersionResponse(true, kSite)),
              AllOf(StartsWith("Runner ID: main<br/>v3.274 on &lt;server&gt; as at "),
                    HasSubstr(".<p>Default AppID: demo; QuorlsMap root: " + Utf8(config.Path())),
                    HasSubstr("VLCentralInfo.xml; SharedLogFolder: "), Not(HasSubstr("Error."))));
  // Only the runner ID is set, leaving the other members at their defaults. For this ID the page
  // adds the module's file name.
  EXPECT_THAT(
      Utf8(EntireVersionResponse(true, {.runnerID = u"unknown"})),
      StartsWith("Runner ID: unknown (for " + Utf8(platform::ModuleFileName()) + ") <br/>"));
  EXPECT_THAT(Utf8(EntireVersionResponse(false, kSite)),
              AllOf(StartsWith("Disabled on http on &lt;host&gt;:81 "),
                    EndsWith(" for win64 runner id main")));
}

TEST_F(AdminPages, CoveringKeepsAnEarlierCover) {
  EXPECT_EQ(Utf8(CoverApp(u"demo", u"10.0.0.1")), "");
  // The second call also reports success with an empty string, but the stored reason still names
  // the first address, 10.0.0.1.
  EXPECT_EQ(Utf8(CoverApp(u"demo", u"10.0.0.2")), "");
  const services::CoverPageInfo cover = services::GetCoverPageInfo(u"demo");
  EXPECT_EQ(Utf8(cover.reason), "unknown; command from ip#10.0.0.1");
  EXPECT_TRUE(cover.adminAccessAllowed);

  EXPECT_EQ(Utf8(UncoverApp(u"demo")), "");
  EXPECT_FALSE(platform::FileExists(services::CoverPageInfoFileName(u"demo")));
  // Uncovering an application that has no cover file counts as success too.
  EXPECT_EQ(Utf8(UncoverApp(u"demo")), "");
}

TEST_F(AdminPages, AFailedCoverGivesItsReason) {
  // The file stands where the application's cover folder belongs, so the cover cannot be stored
  // and the call returns an HTML reason instead of an empty string.
  config.WriteData(u"covers\\demo", "a file in the folder's place");
  EXPECT_THAT(Utf8(CoverApp(u"demo", u"::1")),
              AllOf(StartsWith("<br/>"), HasSubstr("covers"),
                    EndsWith("<br/>Hint: for IIS, give the Internet Guest account "
                             "write-permission.")));
}

}  // namespace
}  // namespace vlrun
