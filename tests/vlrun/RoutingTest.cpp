/*
 * Checks how ParseQueryString splits a query into application, page, session and command, and when
 * a cookie may replace the session. Parse flattens the Route into one string, so a table row can
 * state the whole result. The cookie test also depends on the session folder of the sample
 * configuration, which stays cached until FinalizeRunUtil.
 */
#include "vlrun/vlxpURL.h"

#include <gmock/gmock.h>

#include "RunUtilFixture.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace vlrun {
namespace {

using platform::Utf8;
using QueryRouting = test::RunUtilFixture;

// "app|page|session|command", and "|invalid" for such a cookie verdict.
std::string Parse(std::u16string_view query, std::u16string_view cookies = {}) {
  // The lookup names the cookie SID while the tests send sid=, so the match must ignore case. For
  // the application "plain" it names none, and the cookie is then passed over.
  const Route route = ParseQueryString(
      query, cookies, [](std::u16string_view appID) { return appID == u"plain" ? u"" : u"SID"; });
  return Utf8(platform::Concat(route.appID, u'|', route.pageID, u'|', route.session, u'|',
                               route.command, route.cookieValid ? u"" : u"|invalid"));
}

TEST_F(QueryRouting, SplitsEveryForm) {
  // A number in second place shifts the parts: "page:123:cmd:x" has no application, so demo is
  // filled in and 123 is the session. Where the third part is no number, as in "app:page:abc:cmd",
  // session and command both stay blank.
  const struct {
    std::u16string_view query;
    std::string_view route;
  } cases[] = {
      {u"app:page:123:cmd:x", "app|page|123|cmd:x"},
      {u"app/page/123.4/cmd", "app|page|123|cmd"},
      {u":page::cmd", "demo|page||cmd"},
      {u"a:b/c/1/d:e", "a:b|c|1|d:e"},
      {u"app:page:123", "app|page|123|"},
      {u":page:123", "demo|page|123|"},
      {u"page:123:cmd:x", "demo|page|123|cmd:x"},
      {u"app:page:abc:cmd", "app|page||"},
      {u":page:abc", "|page|||invalid"},
      {u"a:b/c/5", "a:b|c|5|"},
      {u"app:page/x", "app|page/x||"},
      {u"page/123", "demo|page|123|"},
      {u"page:.5", "demo|page||"},
      {u"app:1.2.3", "app|1.2.3||"},
      {u":page", "demo|page||"},
      {u":", "||||invalid"},
      {u"--app.beta:page", "-app|page||"},
      {u"123.45", "demo||123|"},
      {u"-app.x", "-app.x|||"},
      {u"", "demo|||"},
      {u"r:echo:5", "r|echo|||invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.query), c.route) << Utf8(c.query);
}

TEST_F(QueryRouting, ReadsNoSettingForAQueryThatNamesItsApplication) {
  const test::ScopedEnvironment noConfiguration(u"QuorlsMap", u"");
  const test::LogCapture log;
  EXPECT_EQ(Parse(u"app:page:1"), "app|page|1|");
  EXPECT_THAT(log.Messages(), testing::IsEmpty());
}

TEST_F(QueryRouting, ACookieCountsOnlyWithItsSessionFile) {
  // Session 42 now has its file, so the cookie beats the query's 1. Cookie 43 has none, which
  // blanks the session and makes the verdict invalid, whereas abc is no number and leaves the
  // query's session standing.
  config.WriteData(u"sessions\\42.var", "");
  EXPECT_EQ(Parse(u"app:page:1", u"sid=42"), "app|page|42|");
  EXPECT_EQ(Parse(u"app:page:1", u"sid=43"), "app|page|||invalid");
  EXPECT_EQ(Parse(u"app:page:1", u"sid=abc"), "app|page|1|");
  EXPECT_EQ(Parse(u"plain:page:1", u"sid=42"), "plain|page|1|");
  EXPECT_EQ(Parse(u"r:page:1", u"sid=42"), "r|page|||invalid");

  config.Replace(test::kCentralInfoFile, "\\sessions", "\\elsewhere");
  EXPECT_EQ(Parse(u"app", u"sid=42"), "app||42|") << "the folder is read once";
  FinalizeRunUtil();
  EXPECT_EQ(Parse(u"app", u"sid=42"), "app||||invalid");
}

}  // namespace
}  // namespace vlrun
