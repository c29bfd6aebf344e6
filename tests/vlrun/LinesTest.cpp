/*
 * Checks how request variables become the text of `[Section]` blocks with `Key=value` lines, and
 * how a session cookie is found or renamed inside such text. Most tests feed tables of input and
 * expected output through one helper, while the others build text piece by piece to check that
 * escaping and length counting agree. Expected values contain `%0D`, `%0A` and `%5B` wherever
 * input could otherwise have begun a new line or section.
 */
#include "vlrun/runUtilLines.h"

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "vlrun/cgiVaMP.h"
#include "vlrun/runUtilCookies.h"

namespace vlrun {
namespace {

using platform::Utf16;
using platform::Utf8;

struct Row {
  std::string_view input;
  std::string_view expected;
};

// Rows are written in UTF-8, but the functions take UTF-16, so each row is converted both ways. A
// failure prints its input, since all rows share one source line.
template <typename Function>
void ExpectRows(Function function, std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8(function(Utf16(row.input))), row.expected) << row.input;
  }
}

TEST(RequestLines, KeysComeFromCgiNames) {
  // A leading `HTTP_` is dropped, but `HTTPS_` is not. Only the first separator left becomes a
  // space: `SERVER_PORT_SECURE` gives `Server Port_secure`.
  ExpectRows(CgiNameToHeaderName, {{"GATEWAY_INTERFACE", "Gateway Interface"},
                                   {"HTTP_USER_AGENT", "User Agent"},
                                   {"HTTP_FROM", "From"},
                                   {"SERVER_PORT_SECURE", "Server Port_secure"},
                                   {"HTTPS_KEYSIZE", "Https Keysize"},
                                   {"url", "URL"},
                                   {"RunnerID", "Runnerid"},
                                   {"GMT_OFFSET", "GMT Offset"},
                                   {"x-forwarded-for", "X Forwarded-for"},
                                   {"A-B_", "A B"},
                                   {"HTTP", ""}});
  ExpectRows(HeaderWord, {{"AGENT", "Agent"}, {"gmt", "GMT"}, {"KeySize", "Keysize"}, {"", ""}});
}

TEST(RequestLines, AnEmptyValueGivesNoLine) {
  EXPECT_EQ(HeaderLine(u"AUTH_USER", u""), u"Auth User=\r\n");
  EXPECT_EQ(HeaderLineIfValue(u"AUTH_USER", u""), u"");
  ExpectRows(AddLineIfNotEmpty, {{"", ""}, {"x", "x\r\n"}});
  // The first `:` or `=` ends the name, and the value keeps its blanks and later separators. A
  // name without a value gives no line.
  ExpectRows(RawHeaderLine, {{"NAME: a=b:c ", "Name= a=b:c \r\n"},
                             {"NAME=a", "Name=a\r\n"},
                             {"NAME:", ""},
                             {"NAME", ""}});
}

TEST(RequestLines, NoTextStartsALineOrASection) {
  // Without the escapes, this value would add a forged `Auth User` line of its own.
  EXPECT_EQ(HeaderLineIfValue(u"[a\n", u"x\r\nAuth User=admin\r"),
            u"%5BA%0A=x%0D%0AAuth User=admin%0D\r\n");
  const auto asLine = [](std::u16string_view line) {
    std::u16string text;
    AppendLine(text, line);
    return text.substr(0, text.size() - 2);
  };
  // A bracket is escaped only as the first character after blanks. In `\n[x]` the escaped newline
  // already precedes it, so it stays.
  ExpectRows(asLine, {{"[Form File]", "%5BForm File]"},
                      {" \t[[x]", " \t%5B[x]"},
                      {"a[0]=[b]", "a[0]=[b]"},
                      {"\n[x]", "%0A[x]"},
                      {"  ", "  "}});

  std::u16string text = u"[CGI]\r\n";
  AppendHeaderLineIfValue(text, u"URL", u"\n");
  AppendLine(text, u"[x]");
  EXPECT_EQ(text, u"[CGI]\r\nURL=%0A\r\n%5Bx]\r\n");
}

TEST(RequestLines, AreCountedAsTheyAreMade) {
  const std::u16string_view lines[] = {u"[Form File]", u" \t[[x]", u"a[0]=[b]", u"\n[x]", u"  ",
                                       u" \r[",        u"",        u"x\r\n[",   u"\t \t"};
  // Lengths 1 and 2 part CR from LF and blanks from the bracket after them, so state must carry
  // over between pieces. Length 100 passes each line whole.
  for (const size_t pieceLength : {size_t{1}, size_t{2}, size_t{100}}) {
    std::u16string text = u"[a]";
    LineLength length;
    for (const std::u16string_view line : lines) {
      // Taken before the first piece, because `EndLine` needs to know where this line begins in
      // the longer text.
      const size_t start = text.size();
      for (size_t at = 0; at < line.size(); at += pieceLength) {
        AppendToLine(text, line.substr(at, pieceLength));
        length.Add(line.substr(at, pieceLength));
      }
      EndLine(text, start);
      length.End();
    }
    EXPECT_EQ(text,
              u"[a]%5BForm File]\r\n \t%5B[x]\r\na[0]=[b]\r\n%0A[x]\r\n  \r\n %0D[\r\n\r\n"
              u"x%0D%0A[\r\n\t \t\r\n");
    // The total counts escaped text and line ends: `[Form File]` has 11 characters, 13 once
    // escaped, and 15 with CR LF. The 3 is the `[a]` that was there beforehand.
    EXPECT_EQ(length.Total(), text.size() - 3) << "in pieces of " << pieceLength;
  }
}

TEST(RequestLines, ExtraHeadersAreThoseShownNowhereElse) {
  // Headers left out here give no section title either, while empty input gives a placeholder
  // line. Blank lines and empty values are skipped, and a value keeps its later colons, as in
  // `a=1:2`.
  ExpectRows(ExtraHeadersText,
             {{"", "ALL_HTTP=empty\r\n"},
              {"HTTP_HOST:h\nHTTP_USER_AGENT:u\nHTTP_ACCEPT:*/*\nHTTP_AUTHORIZATION:Basic x\n"
               "HTTP_CONTENT_TYPE:t\nHTTP_CONTENT_LENGTH:1\nHTTP_REFERER:r\nHTTP_HOSTILE:x\n",
               ""},
              {"HTTP_ACCEPT_LANGUAGE:de\n\nHTTP_EMPTY:\nHTTP_COOKIE:a=1:2\nHTTP_X_MY_NAME:v\rw",
               "[Extra Headers]\r\nLanguage=de\r\nCookie=a=1:2\r\nX My_name=v%0Dw\r\n"}});
}

TEST(RequestLines, AcceptListsParametersBeforeTypes) {
  // Items are split at commas and semicolons. Those with `=` come first and keep their leading
  // blank; the rest are trimmed and get `=Yes`.
  ExpectRows(BuildAcceptSection,
             {{"", ""},
              {"*/*", "[Accept]\r\n*/*=Yes\r\n"},
              {"text/html, application/xml; q=0.9,, ",
               "[Accept]\r\n q=0.9\r\ntext/html=Yes\r\napplication/xml=Yes\r\n"},
              {"[System], [a]=1,b\rc", "[Accept]\r\n %5Ba]=1\r\n%5BSystem]=Yes\r\nb%0Dc=Yes\r\n"}});
}

TEST(SessionCookie, IsFoundByItsWholeName) {
  const auto valueIn = [](std::u16string_view header) {
    return GetSessionCookieValue(u"demo", header, [](auto) { return u"SESSION"; });
  };
  // Case is ignored and the first whole-name match wins, so `Session=4x5` beats the later
  // `SESSION=6`, and its value stops before the `x`.
  ExpectRows(valueIn, {{"session=42", "42"},
                       {"XSESSION=1; a=SESSION=2; SESSIONX=3; Session=4x5; SESSION=6", "4"},
                       {"a=1,SESSION=7", "7"},
                       {"SESSION=../1", ""},
                       {"a=1; SESSION", ""},
                       {"a=1; SES", ""}});
  EXPECT_EQ(GetSessionCookieValue(u"demo", u"=1", [](auto) { return u""; }), u"");
  EXPECT_EQ(GetSessionCookieValue(u"demo", u"SESSION=1", nullptr), u"");
}

TEST(SessionCookie, IsRenamedByItsWholeName) {
  // `XSESSION` and the `SESSION` inside the value of `a` must survive, while both real matches
  // change, with or without a blank after the semicolon.
  constexpr std::u16string_view kHeaders =
      u"[Extra Headers]\r\nCookie=session=1; XSESSION=2; a=SESSION=3;SESSION=4\r\nB=c\r\n";
  EXPECT_EQ(Utf8(RenameInvalidSessionCookie(kHeaders, u"SESSION")),
            "[Extra Headers]\r\n"
            "Cookie=INVALIDS·ESSION=1; XSESSION=2; a=SESSION=3;INVALIDS·ESSION=4\r\nB=c\r\n");
  EXPECT_EQ(RenameInvalidSessionCookie(kHeaders, u""), kHeaders);
  EXPECT_EQ(RenameInvalidSessionCookie(u"", u"SESSION"), u"");
}

}  // namespace
}  // namespace vlrun
