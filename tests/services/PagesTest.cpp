/*
 * Sets up configurations and compares the pages, header lines and content types that the services
 * build from them. A test usually writes its file through SetSystemMessages and then asks for a
 * whole answer with RunnerSysMessageResponse, or for one step of it: the choice of the template,
 * its expansion or its content type. The services keep what they have looked up, so a rewritten
 * file may show only after FreeSysMsgCaches or FinalizeServices, and the order of calls within a
 * test matters. Several tests rely on this to prove that an answer came from the cache. The
 * collected log is checked too, as a missing template is reported there.
 */
#include <algorithm>
#include <thread>

#include "Configured.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlutil_QuorlsMapSysMsg.h"
#include "services/webSysMsg.h"

namespace {

using namespace services;
using enum TvlSituationAbbrev;
using platform::Utf8;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// In order: AppID, PageID, session, command, URL and query string. (~WHERE~) joins the last two,
// giving /r.dll?q=1.
const RequestTexts kRequest{u"demo", u"pg", u"123", u"cmd", u"/r.dll", u"q=1"};

// A one-digit day and month show the zero padding: 05-Mar-2024 in one format and 20240305 in the
// other.
platform::DateTime March5() { return platform::EncodeDateTime({2024, 3, 5, 13, 7, 9}); }

// Gives the moment, the minutes and the reason itself, so a page can be expected to show them with
// no cover file written. 13:07 plus 60 minutes makes the expected end 14:07.
TvlSituationDetailsRec Cover(std::u16string reason) {
  return {.SitAbbrev = vlsitAppCoverPage,
          .CoveredOnAt = March5(),
          .ExpectedMinutes = 60,
          .ReasonText = std::move(reason)};
}

// Goes through the complete path, from the choice of the template to its expansion, and drops the
// content type and header lines.
std::string Body(const TvlSituationDetailsRec& details, const RequestTexts& request = kRequest) {
  return Utf8(RunnerSysMessageResponse(details, request).body);
}

// The test names carry on from the fixture's name, so that each reads as a sentence about pages.
class Pages : public test::Configured {
 protected:
  // The file written here has neither situations nor texts, which leaves just the built-in
  // sentences. The content type goes into a single-quoted attribute as it is, so it must not hold
  // an apostrophe or markup.
  void UseBuiltInTexts(const std::string& contentType) const {
    // Comes before the new file, so that a content type kept from the previous case of a loop does
    // not answer for the next.
    FinalizeServices();
    SetSystemMessages("<MsgContentType value='" + contentType + "'/>");
  }

  // Skips the lookup by handing over the file name directly. Each call overwrites the same
  // t.vlmsg, so a test that calls it repeatedly also relies on the template being read anew.
  std::string Expand(std::string_view text, const TvlSituationDetailsRec& details,
                     const RequestTexts& request = kRequest,
                     std::u16string_view contentType = u"text/html") const {
    return Utf8(ExpandSystemMessage(config.Write(u"t.vlmsg", text), details, request, contentType));
  }

  // Yields the chosen name even if no such file exists, so tests can use invented paths.
  static std::u16string File(std::u16string_view appID, std::u16string_view pageID,
                             TvlSituationAbbrev situation) {
    return FindSysMsgFile(appID, pageID, {situation}).fileName;
  }
};

TEST_F(Pages, FallBackOnBuiltInSentences) {
  UseBuiltInTexts("text/plain");
  // The hyphen before demo stays in the sentences, although lookups ignore it. The timeout case
  // sets no seconds of its own and still expects 5. AppNotDefined has no sentence at all.
  const std::pair<TvlSituationAbbrev, std::string> cases[] = {
      {vlsitAppIDBusy, "The queue is full for AppID -demo."},
      {vlsitAppNotRunning,
       "The web application which should serve the requested AppID (-demo) is "
       "not currently running."},
      {vlsitAppCoverPage, "The application (-demo) has been intentionally covered."},
      {vlsitRequestTimeout, "The requested WebApp could not finish your request in 5 seconds."},
      {vlsitHubNotFound,
       "The web application can not run right now.  The Hub is not available to "
       "route the request."},
      {vlsitUploadError, "Invalid File Upload."},
      {vlsitAppNotDefined, ""},
      {vlsitHubCapacityExceeded,
       "Capacity Exceeded.  Please contact the administrator if there appears to be a problem."},
      {vlsitSessionMaxActive, "Too many active sessions."},
  };
  for (const auto& [situation, body] : cases) EXPECT_EQ(Body({situation}, {u"-demo"}), body);
  // The file looked for is named after the situation in lower case. Contains leaves room for what
  // the other cases log.
  EXPECT_THAT(log.Messages(), Contains("WARNING RunnerSysMessageResponse: Required system message "
                                       "file not found: appidbusy.vlmsg"));
}

TEST_F(Pages, WrapAndEscapeBuiltInSentencesForTheContentType) {
  // The AppID is a double quote between angle brackets. JSON escapes just the quote, while the XML
  // and HTML types turn all three characters into entities. Unlike application/xml, text/xml gets
  // no wrapping.
  const std::pair<std::string, std::string> cases[] = {
      {"application/json", R"({ "Error": "The queue is full for AppID <\">." })"},
      {"application/xml", R"(<?xml version="1.0" encoding="UTF-8" ?>)"
                          "<error>The queue is full for AppID &lt;&quot;&gt;.</error>"},
      {"text/xml", "The queue is full for AppID &lt;&quot;&gt;."},
      {"text/html",
       "<html><head><title></title></head><body>"
       "The queue is full for AppID &lt;&quot;&gt;.</body></html>"},
  };
  for (const auto& [type, body] : cases) {
    UseBuiltInTexts(type);
    const auto page =
        RunnerSysMessageResponse({vlsitAppIDBusy}, {.appID = u"<\">", .appIsListed = false});
    EXPECT_EQ(Utf8(page.body), body);
    EXPECT_EQ(Utf8(page.contentType), type);
  }
  // Relies on text/html being the last case of the loop, since that type is still in force here.
  EXPECT_THAT(Body({vlsitHubCapacityExceeded}), HasSubstr("<title>Capacity Exceeded</title>"));
  // Without a sentence the HTML frame is left out as well.
  EXPECT_EQ(Body({vlsitAppNotDefined}), "");
}

TEST_F(Pages, DescribeTheSituationInHeaderLines) {
  // The positional fields are the situation, the timeout in seconds, whether the size and the time
  // were exceeded, and the two limits. HubNotFound ignores its 7 seconds. If both limits are
  // exceeded, the detail names the size, yet both limits are listed. The line break in the reason
  // becomes %0D%0A, so it cannot begin a header line of its own.
  const std::pair<TvlSituationDetailsRec, std::u16string_view> cases[] = {
      {{vlsitHubNotFound, 7}, u"X-Status-Situation: HubNotFound\r\n"},
      {{vlsitRequestTimeout, 7},
       u"X-Status-Situation: RequestTimeout\r\nX-Status-TimeOutSec: 7\r\n"},
      {{vlsitUploadError},
       u"X-Status-Situation: UploadError\r\nX-Status-UploadDetail: Unknown\r\n"},
      {{vlsitUploadError, 0, false, true, 100, 24},
       u"X-Status-Situation: UploadError\r\nX-Status-UploadDetail: MaxSeconds\r\n"
       u"X-Status-UploadMaxSeconds: 24\r\n"},
      {{vlsitUploadError, 0, true, true, 100, 24},
       u"X-Status-Situation: UploadError\r\nX-Status-UploadDetail: MaxSizeKB\r\n"
       u"X-Status-UploadMaxSizeKB: 100\r\nX-Status-UploadMaxSeconds: 24\r\n"},
      {Cover(u"a\r\nSet-Cookie: x"),
       u"X-Status-Situation: AppCoverPage\r\nX-Status-CoveredOnAt: 05-Mar-2024 13:07:09\r\n"
       u"X-Status-Reason: a%0D%0ASet-Cookie: x\r\nX-Status-ExpectedMinutes: 60\r\n"
       u"X-Status-ExpectedOnAt: 20240305 14:07\r\n"},
  };
  for (const auto& [details, lines] : cases) {
    EXPECT_EQ(RunnerSysMessageResponse(details, kRequest).headerLines, lines);
  }
}

TEST_F(Pages, FillTheirPlaceholders) {
  // The text holds markup and a placeholder, to show what becomes of each when the text is
  // inserted.
  SetSystemMessages("<Text><AppIDBusy value='&lt;b>(~APPID~)'/></Text>");
  const std::string details =
      "(~TIMEOUT~)|(~COVEREDONAT~)|(~EXPECTEDMINUTES~)|(~REASON~)|"
      "(~EXPECTEDONAT~)|(~UPLOADDETAIL~)|(~UPLOADMAXSIZEKB~)|(~UPLOADMAXSECONDS~)";
  // Names are case-sensitive, and unknown ones appear in italics. (~SITUATIONTEXT~) has the AppID
  // inside it filled in, but the same text asked for as (~AppIDBusy~) does not. An inner
  // placeholder is replaced first, so its value can form the name of the outer one. Details that
  // do not belong to the situation stay blank even when set, except the minutes, which become 0.
  // The reason keeps its markup in HTML.
  const struct {
    std::string text;
    TvlSituationDetailsRec details;
    std::string page;
  } cases[] = {
      {"(~SITUATION~) (~WHERE~) (~QUERYSTRING~) (~APPID~)(~APPID~) (~PAGEID~) (~SESSION~) "
       "(~COMMAND~)",
       {vlsitAppIDBusy},
       "AppIDBusy /r.dll?q=1 q=1 demodemo pg 123 cmd"},
      {"(~SITUATIONTEXT~) (~AppIDBusy~)", {vlsitAppIDBusy}, "<b>demo <b><i>APPID</i>"},
      {"(~(~SITUATION~)~)", {vlsitUploadError}, "Upload error"},
      {"(~appid~) (~NOWUTC~)", {vlsitAppIDBusy}, "<i>appid</i> <i>NOWUTC</i>"},
      {details, {vlsitAppIDBusy, 7, true, true, 1, 2, March5(), 3, u"r"}, "||0|||||"},
      {details, {vlsitRequestTimeout, 7}, "7||0|||||"},
      {details, {vlsitUploadError, 0, true, false, 100, 24}, "||0|||MaxSizeKB|100|"},
      {details, {vlsitUploadError, 0, false, true, 100, 24}, "||0|||MaxSeconds||24"},
      {details, Cover(u"<b>work</b>"), "|05-Mar-2024 13:07:09|60|<b>work</b>|20240305 14:07|||"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.text, c.details), c.page);

  const std::string utc = Expand("(~NOWGMT~)(~NowUTC~)(~NOWLOCAL~)", {});
  // Two stamps of 20 characters with a suffix of 4 and a local one without make 24 + 24 + 20 = 68.
  // A shorter text would make substr below throw, hence ASSERT.
  ASSERT_EQ(utc.size(), 68U);
  EXPECT_EQ(utc.substr(20, 4) + utc.substr(44, 4), " utc utc");
  // An empty template counts as one that could not be loaded.
  EXPECT_EQ(Expand("", {}), "File not loaded: " + Utf8(config.Path(u"t.vlmsg")));
}

TEST_F(Pages, TreatRequestTextAsNothingButText) {
  // Holds two valid placeholders between characters that HTML must escape. The first would give
  // this same text again, the second the reason r.
  const std::u16string_view text = u"<(~SESSION~)(~REASON~)\"";
  const RequestTexts request{text, text, text, text, text, text};
  for (const std::string name : {"QUERYSTRING", "APPID", "PAGEID", "SESSION", "COMMAND"}) {
    EXPECT_EQ(Expand("(~" + name + "~)", Cover(u"r"), request), "&lt;(~SESSION~)(~REASON~)&quot;");
  }
  EXPECT_EQ(Expand("(~WHERE~)", {}, {.url = u"<", .queryString = u">"}), "&lt;?&gt;");
  // Unlike the name of the situation, request text cannot supply the name of an outer placeholder:
  // the result is REASON in italics, not r.
  EXPECT_EQ(Expand("(~(~PAGEID~)~)", Cover(u"r"), {.pageID = u"REASON"}), "<i>REASON</i>");
  // Nor may two values form a placeholder where they meet: (~REA and SON~) stay as text.
  EXPECT_EQ(Expand("(~PAGEID~)(~COMMAND~)", Cover(u"r"), {.pageID = u"(~REA", .command = u"SON~)"}),
            "(~REASON~)");
  // In JSON the reason is escaped as well: its quote, backslash and line break each gain a
  // backslash. The angle bracket stays.
  EXPECT_EQ(Expand("(~PAGEID~) (~REASON~)", Cover(u"\"\\\n"), {.pageID = u"\"<"}, u"text/json"),
            R"(\"< \"\\\n)");
}

TEST_F(Pages, TakeACoverWithoutDetailsFromItsFile) {
  const std::string text = "(~EXPECTEDMINUTES~) (~REASON~)";
  const std::u16string file = CoverPageInfoFileName(u"demo");
  // With no file to read, the minutes become the largest signed 32-bit number and the reason
  // becomes unknown.
  EXPECT_EQ(Expand(text, {vlsitAppCoverPage}), "2147483647 unknown");
  EXPECT_THAT(log.Messages(), Contains("WARNING File not found: " + Utf8(file)));

  // The earlier miss is not remembered, so the next expansion finds the file. 13:07 plus 15
  // minutes gives 13:22.
  SetCoverPageInfo(file, March5(), u"15", u"work", false);
  EXPECT_EQ(Expand(text + " (~COVEREDONAT~) (~EXPECTEDONAT~)", {vlsitAppCoverPage}),
            "15 work 05-Mar-2024 13:07:09 20240305 13:22");
  // The file exists by now, but it is not used for an application that is not listed.
  EXPECT_EQ(Expand(text, {vlsitAppCoverPage}, {.appID = u"demo", .appIsListed = false}),
            "2147483647 unknown");
}

// Once the template has been found, its file name is cached, and the expansion reads the
// situation's text, which is not, since the file has none.
TEST_F(Pages, ShowWhyTheLookupOrTheExpansionFailed) {
  const std::string busy = Utf8(config.Write(u"busy.vlmsg", "busy:(~SITUATIONTEXT~)"));
  SetSystemMessages("<Situations><AppIDBusy value='" + busy + "'/></Situations>");
  for (const bool templateFound : {false, true}) {
    SCOPED_TRACE(templateFound ? "the expansion" : "the lookup");
    // Makes the first pass start with no file name cached, so that it fails in the lookup itself.
    FreeSysMsgCaches();
    if (templateFound) {
      // Fills the cache with the file name while the key still exists. The situation has no text,
      // so nothing follows the colon.
      EXPECT_EQ(Body({vlsitAppIDBusy}), "busy:");
    }
    RemoveKey("SystemMessages");
    const auto page = RunnerSysMessageResponse({vlsitAppIDBusy}, kRequest);
    EXPECT_THAT(Utf8(page.body), HasSubstr("Error accessing key &quot;"));
    EXPECT_EQ(page.headerLines, u"X-Status-Situation: AppIDBusy\r\n");
    // The log runs on through both passes, so the second error brings the count to 2.
    EXPECT_EQ(std::ranges::count(log.Messages(), "ERROR RunnerSysMessageResponse"),
              templateFound ? 2 : 1);
    // Gives the key its name back for the next pass.
    config.Replace(test::kKeyboxFile, "name=\"Unused\"", "name=\"SystemMessages\"");
  }
}

TEST_F(Pages, HaveTheContentTypeOfTheirPageOrApplication) {
  // A file that cannot be parsed leads to text/html, and does not prevent the later file from
  // being loaded.
  config.Write(test::kSystemMessagesFile, "<broken");
  EXPECT_EQ(GetMsgContentType(u"demo", u"pg").contentType, u"text/html");

  SetSystemMessages(
      "<MsgContentType value='early'/><A><MsgContentType appID='Demo' value='own'/></A>"
      "<MsgContentType appID='blank'/><MsgContentType appID='' value='late'/>"
      "<Override pageIDMatch='PG' vlmsgSuffix='_x' contentType='over'/><Override pageIDMatch=''/>");
  // True means that this call did the loading; the second call finds it done.
  EXPECT_TRUE(LoadSystemMessages());
  EXPECT_FALSE(LoadSystemMessages());
  // Entries are found at any depth, and of the two general ones the later wins. An application's
  // entry without a value gives text/html, not the general type. The number is the index of the
  // matching override: PG matches pg12 regardless of case, the empty match takes p, and an empty
  // PageID matches none, hence -1.
  const std::u16string_view cases[][3] = {
      {u"-demo", u"", u"demo own  -1"},        {u"other", u"", u"other late  -1"},
      {u"blank", u"", u"blank text/html  -1"}, {u"demo", u"pg12", u"demo over _x 0"},
      {u"demo", u"p", u"demo text/html  1"},   {u"", u"", u" late  -1"},
  };
  for (const auto& [appID, pageID, expected] : cases) {
    const MsgContentType t = GetMsgContentType(appID, pageID);
    EXPECT_EQ(platform::Concat(t.appID, u' ', t.contentType, u' ', t.suffix, u' ', t.overrideIndex),
              expected);
  }
  EXPECT_TRUE(OverrideHasContentType(u"PG12", u"over"));
  // This function expects the PageID in upper case already, while GetMsgContentType accepts
  // either.
  EXPECT_FALSE(OverrideHasContentType(u"pg12", u"over"));
  EXPECT_FALSE(OverrideHasContentType(u"PG12", u"text/html"));
}

TEST_F(Pages, AreChosenFromTheMostSpecificEntryAndCached) {
  SetSystemMessages(
      "<Override pageIDMatch='x' vlmsgSuffix='_x'/><Text><AppIDBusy "
      "value='old'/></Text><Situations>"
      "<AllSituationsDefault value='/all'/><AppIDBusy value='/busy'/>"
      "<AllSituationsDefault appID='a' value='/a.all.htm'/><AppIDBusy appID='b' value='/b'/>"
      "<AllSituationsDefault appID='b' value='gone.vlmsg'/></Situations>");
  EXPECT_EQ(File(u"-b", u"", vlsitAppIDBusy), u"/b");
  // The application's own default beats the general entry for the very situation, which is /busy.
  EXPECT_EQ(File(u"a", u"", vlsitAppIDBusy), u"/a.all.htm");
  // The suffix goes before the extension. The next case has no extension, and its name stays as it
  // is.
  EXPECT_EQ(File(u"a", u"x", vlsitAppIDBusy), u"/a.all_x.htm");
  EXPECT_EQ(File(u"c", u"x", vlsitAppIDBusy), u"/busy");
  EXPECT_EQ(Body({vlsitHubNotFound}), "LOCATION: /all");
  EXPECT_EQ(Body({vlsitAppIDBusy}, {.appID = u"b", .appIsListed = false}), "LOCATION: /b");
  // A missing template is reported in the log but still returned, without falling back on /all.
  EXPECT_EQ(File(u"b", u"", vlsitHubNotFound), u"gone.vlmsg");
  EXPECT_EQ(GetSituationText(vlsitAppIDBusy), u"old");
  EXPECT_THAT(log.Messages(),
              ElementsAre("WARNING System message file \"gone.vlmsg\" not found for "
                          "AppID b and Situation HubNotFound"));

  SetSystemMessages("<Text><AppIDBusy value='new'/></Text>");
  // Still the cached answer, and B shares it with the -b asked for earlier.
  EXPECT_EQ(File(u"B", u"", vlsitAppIDBusy), u"/b");
  EXPECT_EQ(GetSituationText(vlsitAppIDBusy), u"old");
  FreeSysMsgCaches();
  // The suffix still applies though the new file has no override, so FreeSysMsgCaches does not
  // drop the overrides already loaded.
  EXPECT_EQ(File(u"b", u"x", vlsitAppIDBusy), u"appidbusy_x.vlmsg");
  EXPECT_EQ(GetSituationText(vlsitAppIDBusy), u"new");
  EXPECT_THAT(log.Messages().back(),
              StartsWith("WARNING AppIDBusy·Situations/AllSituationsDefault"));
}

TEST_F(Pages, DoNotDependOnHowTheFirstVisitorWroteTheAppID) {
  SetSystemMessages(
      "<Situations><AllSituationsDefault value='/all'/><AppIDBusy value='/busy'/>"
      "<AllSituationsDefault appID='Demo' value='/demo/all'/>"
      "<AppIDBusy appID='demo' value='/demo/busy'/></Situations>");
  // Each spelling must fill an empty cache once, as the spelling of the first lookup is what might
  // affect the later ones.
  for (const auto* first : {u"DeMo", u"Demo", u"demo"}) {
    FreeSysMsgCaches();
    for (const auto* appID : {first, u"demo"}) {
      EXPECT_EQ(File(appID, u"", vlsitAppIDBusy), u"/demo/busy") << Utf8(first);
      EXPECT_EQ(File(appID, u"", vlsitHubNotFound), u"/demo/all") << Utf8(first);
    }
  }
}

// The AppIDs of AppNotDefined are unlisted by definition; the file can still name one of them.
TEST_F(Pages, OfAnUnlistedApplicationFollowItsOwnEntries) {
  SetSystemMessages(
      "<MsgContentType appID='OldApp' value='text/plain'/><Situations>"
      "<AppNotDefined value='/unknown.htm'/><AppNotDefined appID='oldapp' value='/moved.htm'/>"
      "</Situations>");
  const auto page = [](std::u16string_view appID) {
    const SysMessageResponse response =
        RunnerSysMessageResponse({vlsitAppNotDefined}, {.appID = appID, .appIsListed = false});
    return Utf8(platform::Concat(response.contentType, u' ', response.body));
  };
  EXPECT_EQ(page(u"OLDAPP"), "text/plain LOCATION: /moved.htm");
  EXPECT_EQ(page(u"-oldApp"), "text/plain LOCATION: /moved.htm");
  // Two of these contain quotes and brackets as a path would, and the last even starts with a
  // listed name. All must be taken as plain names that match no entry.
  for (const auto* madeUp : {u"nosuch", u"x'][\"", u"oldapp']|//*['"}) {
    EXPECT_EQ(page(madeUp), "text/html LOCATION: /unknown.htm") << Utf8(madeUp);
  }
  EXPECT_THAT(log.Messages(), testing::IsEmpty());

  // Made-up AppIDs share one entry of the cache, rather than each adding its own.
  SetSystemMessages("<Situations><AppNotDefined value='/changed.htm'/></Situations>");
  // The file now says /changed.htm, so the old answer shows that this new name used the shared
  // cache entry.
  EXPECT_EQ(page(u"another"), "text/html LOCATION: /unknown.htm");
}

// What the file gains for an application after the first page stays that application's own.
TEST_F(Pages, OfAnApplicationThatGainsEntriesAreNotEverybodys) {
  const std::string general =
      "<HubNotFound value='/hub.htm'/><AppNotDefined value='/unknown.htm'/>";
  SetSystemMessages("<Situations>" + general + "</Situations>");
  // Fills the cache entry shared by applications without entries of their own, before the file
  // names any application.
  EXPECT_EQ(File(u"nosuch", u"", vlsitHubNotFound), u"/hub.htm");

  SetSystemMessages("<Situations>" + general +
                    "<AppNotDefined appID='new' value='/new.htm'/></Situations>");
  EXPECT_EQ(File(u"New", u"", vlsitAppNotDefined), u"/new.htm");
  // Asked between two lookups for new, to show that neither application's answer replaces the
  // other's. The caches must not be freed in this test.
  EXPECT_EQ(File(u"nosuch", u"", vlsitAppNotDefined), u"/unknown.htm");
  EXPECT_EQ(File(u"new", u"", vlsitAppNotDefined), u"/new.htm");
}

// No path can quote a double quote, so the entries of an AppID that has one are found by their
// attributes, and cached as any others are.
TEST_F(Pages, OfAnAppIDWithADoubleQuoteAreItsOwn) {
  // A double quote may stand in a single-quoted attribute or be written as an entity; both forms
  // must match the same character in the AppID.
  SetSystemMessages(
      "<Situations><AppNotRunning value='/down.htm'/><AllSituationsDefault value='/all.htm'/>"
      "<AppNotRunning appID='q\"x' value='/q/down.htm'/>"
      "<AllSituationsDefault appID='Q\"X' value='/q/all.htm'/>"
      "<AppIDBusy appID='a&quot;&lt;b>' value='/a.htm'/></Situations>");
  const struct {
    std::u16string_view appID;
    TvlSituationAbbrev situation;
    std::string body;
  } cases[] = {
      {u"q\"x", vlsitAppNotRunning, "LOCATION: /q/down.htm"},
      {u"Q\"x", vlsitHubNotFound, "LOCATION: /q/all.htm"},
      {u"a\"<B>", vlsitAppIDBusy, "LOCATION: /a.htm"},
      {u"a\"<b>", vlsitAppNotRunning, "LOCATION: /down.htm"},
      {u"other", vlsitAppNotRunning, "LOCATION: /down.htm"},
      {u"other", vlsitHubNotFound, "LOCATION: /all.htm"},
  };
  // The second round runs against a file without entries, so the same answers can come only from
  // the cache.
  for (const char* file : {"as written", "since emptied"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(Body({c.situation}, {c.appID}), c.body) << Utf8(c.appID) << ", " << file;
    }
    SetSystemMessages("<Situations/>");
  }
  EXPECT_THAT(log.Messages(), testing::IsEmpty());
}

// An application's own entry in the configuration's context comes first, then its first entry
// that names no context. Its variables are expanded as in every other read.
TEST_F(Pages, OfAnApplicationPreferTheContextOfTheConfiguration) {
  SetSystemMessages(
      "<Variables begin='%(' end=')'><Var name='dir' value='/v'/></Variables>"
      "<Situations><AppIDBusy appID='q\"x' context='prod' value='/prod.htm'/>"
      "<AppIDBusy appID='q\"x' value='/plain.htm'/><AppIDBusy appID='q\"x' value='/later.htm'/>"
      "<AppIDBusy appID='q\"x' context='test' value='%(dir)/test.htm'/></Situations>");
  // No context is configured yet, so the prod entry is passed over although it comes first, and
  // /plain.htm wins over /later.htm by its position.
  EXPECT_EQ(File(u"q\"x", u"", vlsitAppIDBusy), u"/plain.htm");
  config.Write(u"QMGlobal.xml",
               "<QMGlobalSettings><DefaultContext value='test'/></QMGlobalSettings>");
  // Without this, the cached /plain.htm would be returned again.
  FreeSysMsgCaches();
  EXPECT_EQ(File(u"q\"x", u"", vlsitAppIDBusy), u"/v/test.htm");
}

TEST_F(Pages, AreBackOnceABrokenFileIsMended) {
  SetSystemMessages("<Situations");
  EXPECT_EQ(File(u"a", u"", vlsitAppIDBusy), u"appidbusy.vlmsg");
  // The caches are deliberately not freed: a name chosen while the file was broken must not have
  // been kept.
  SetSystemMessages("<Situations><AppIDBusy value='/busy'/></Situations>");
  EXPECT_EQ(File(u"a", u"", vlsitAppIDBusy), u"/busy");
}

TEST_F(Pages, OfTheSampleConfigurationAreCompleteInHtmlAndJson) {
  // Counts through the enumerators by number, so they must stay contiguous and SessionMaxActive
  // must stay the last for every situation to be covered.
  for (uint8_t i = 0; i <= static_cast<uint8_t>(vlsitSessionMaxActive); ++i) {
    TvlSituationDetailsRec details = Cover(u"a \"b\"\\\n(~");
    details.SitAbbrev = TvlSituationAbbrev{i};
    // The page apiList is answered in JSON. A quote, backslash, line break or unfinished
    // placeholder in the reason or the request must not make it invalid.
    EXPECT_NO_THROW(
        platform::CompactJson(Body(details, {u"demo", u"apiList", u"", u"", u"\\", u"\"\n"})));
    details.ReasonText = u"work";
    // An italic tag would betray a placeholder that the sample templates misspell.
    EXPECT_THAT(Body(details), AllOf(StartsWith("<!DOCTYPE html>"), Not(HasSubstr("<i>")),
                                     HasSubstr(Utf8(SitAbbrevToStr(details.SitAbbrev)))));
  }
  // An empty log proves that each situation found its template.
  EXPECT_THAT(log.Messages(), ElementsAre());
}

TEST_F(Pages, AreRightWhenManyThreadsBuildThemAtOnce) {
  // A jthread joins when destroyed, so the vector holds the test open until every thread is done.
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      const std::u16string appID = platform::Concat(u"app", t);
      for (int i = 0; i < 40; ++i) {
        // Each thread empties the shared caches in 5 of its 40 rounds, while others may be reading
        // them.
        if (i % 8 == t) FreeSysMsgCaches();
        const bool busy = i % 2 == 0;
        // A failed ASSERT leaves only this thread's lambda. Every thread has its own AppID, and
        // half ask for JSON and half for HTML, so an answer mixed up between threads would show.
        ASSERT_THAT(
            Body({busy ? vlsitAppIDBusy : vlsitAppNotRunning}, {appID, t < 4 ? u"api" : u""}),
            AllOf(StartsWith(t < 4 ? "{" : "<"),
                  HasSubstr(Utf8(appID) + (busy ? " is busy" : " is not running"))));
      }
    });
  }
}

}  // namespace
