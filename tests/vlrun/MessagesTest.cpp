/*
 * Checks the status line, headers and body built for a system message, with escaping and wrapping
 * chosen by content type.
 */
#include "vlrun/RunUtilFixture.h"
#include "vlrun/vlRunnerMessages.h"

namespace vlrun {
namespace {

TEST(PerfectHttpStatus, GivesANumberAndAText) {
  // A bare number gains `OK`, but `404 ` with its trailing blank is kept as it is. The protocol
  // prefix is removed only in capitals.
  const std::pair<const char*, const char*> cases[] = {
      {"", "200 OK"},
      {"404", "404 OK"},
      {"404 ", "404 "},
      {"HTTP/1.1 404 Not Found", "404 Not Found"},
      {"HTTP/1.0 404", "404 OK"},
      {"http/1.1 404", "http/1.1 404"},
  };
  for (const auto& [status, perfect] : cases) EXPECT_EQ(PerfectHttpStatus(status), perfect);
}

using SystemMessage = test::RunUtilFixture;

TEST_F(SystemMessage, IsEscapedAndWrappedUnlessItIsADocument) {
  // Text that already looks like a document of its type, even after a leading blank, passes
  // unchanged. Other text is escaped and wrapped, except that plain text stays as it is and an
  // empty message gives an empty body.
  const struct {
    std::u16string_view type;
    std::u16string_view message;
    std::string_view body;
  } cases[] = {
      {u"text/html", u"<b>é&",
       "<html><head><title>Velmor System "
       "Message</title></head><body>&lt;b&gt;é&amp;</body></html>"},
      {u"text/html", u" <html>&", " <html>&"},
      {u"application/xml", u"a<b",
       R"(<?xml version="1.0" encoding="UTF-8" ?><error>a&lt;b</error>)"},
      {u"application/xml", u"<?xml?><a/>", "<?xml?><a/>"},
      {u"application/json", u"\"a\"\\", R"({"Error":"\"a\"\\"})"},
      {u"application/json", u"{\"a\":1}", R"({"a":1})"},
      {u"text/plain", u"a<b", "a<b"},
      {u"text/html", u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSystemMessage(u"iis", c.message, c.type, 211).body, c.body);
  }

  const Page page = FormatSystemMessage(u"iis", u"é", u"text/plain", 403);
  EXPECT_EQ(page.prologue.statusLine, "403 Service Unavailable\r\n");
  // The length counts UTF-8 bytes: `é` is one UTF-16 unit but two bytes.
  EXPECT_EQ(page.prologue.headers, "Content-Length: 2\r\nContent-Type: text/plain\r\n\r\n");
  // The optional last argument replaces the default status text, not the number.
  EXPECT_EQ(FormatSystemMessage(u"iis", u"a", u"text/plain", 403, "No").prologue.statusLine,
            "403 No\r\n");
}

}  // namespace
}  // namespace vlrun
