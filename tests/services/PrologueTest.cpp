#include "Configured.h"
#include "QuorlsMap/QuorlsMapErrors.h"
#include "services/webPrologue.h"

namespace {

using namespace services;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

const std::string kHtml = "Content-Type: text/html; charset=utf-8\r\n";

class Prologue : public test::Configured {
 protected:
  void SetServer(const std::string& attributes) const {
    SetNetworkInfo("<HttpServers><HttpServer id='iis' " + attributes + "/></HttpServers>");
  }
  static std::string Headers(std::string_view headers, int length = 0) {
    return VelmorHttpPrologue(u"iis", 200, "OK", length, headers, false).headers;
  }
};

TEST_F(Prologue, HasAStatusLineAndAnEmptyLineOnlyOnRequest) {
  const HttpPrologue with = VelmorHttpPrologue(u"iis", 211, "System Status", 0, "", true);
  EXPECT_EQ(with.statusLine, "211 System Status\r\n");
  EXPECT_EQ(with.headers, kHtml + "\r\n");

  const HttpPrologue without = VelmorHttpPrologue(u"iis", 200, "", 0, "", false);
  EXPECT_EQ(without.statusLine, "");
  EXPECT_EQ(without.headers, kHtml);
  EXPECT_THAT(log.Messages(),
              ElementsAre(EndsWith("VelmorHttpPrologue: StatusDescription required")));
}

TEST_F(Prologue, MergesAndSortsTheLines) {
  SetServer("nameOverride='Box' httpForceCase='none'");
  const struct {
    std::string headers;
    int length;
    std::string block;
  } cases[] = {
      {"", 12, "Content-Length: 12\r\n" + kHtml + "Server: Box\r\n"},
      {"A: é", 1, "Content-Length: 1\r\n" + kHtml + "Server: Box\r\nA: é\r\n"},
      {"X-Content-Type-Options: nosniff\r\n", -1,
       "Server: Box\r\nX-Content-Type-Options: nosniff\r\n"},
      {"X-Server: 1\r\n", 0, kHtml + "X-Server: 1\r\n"},
      {"server: x\rB: 2\n \t\r\n\r\na: 1\nDate: d\nCONTENT-LENGTH:5\nHTTP/1.1: x\nbare", 0,
       "bare\r\nHTTP/1.1: x\r\nContent-Length:5\r\n" + kHtml +
           "Server: Box\r\nDate: d\r\na: 1\r\nB: 2\r\nserver: x\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Headers(c.headers, c.length), c.block) << c.headers;
  EXPECT_THAT(log.Messages(), ElementsAre());
}

TEST_F(Prologue, KeepsOnlyTheLongestContentTypes) {
  EXPECT_EQ(Headers("content-type: text/plain\r\n"), kHtml);
  EXPECT_THAT(log.Messages(),
              ElementsAre("WARNING 2 Content-Type header lines",
                          EndsWith("Deleting this extra, shorter Content-Type header line: "
                                   "03Content-Type: text/plain")));
  EXPECT_EQ(NormalizeHeaderLines("Content-Type: b/b\nContent-Type: c\nContent-Type: a/a"),
            "Content-Type: a/a\r\nContent-Type: b/b\r\n");
}

TEST_F(Prologue, ReadsTheServerSettingsUntilOneReadSucceeds) {
  SetServer("nameOverride='First'");
  EXPECT_THAT(Headers(""), HasSubstr("Server: First"));
  SetServer("nameOverride='Second' httpForceCase='x'");
  EXPECT_THAT(Headers(""), HasSubstr("Server: Second"));
  SetServer("nameOverride='Third' httpForceCase='x'");
  EXPECT_THAT(Headers(""), HasSubstr("Server: Second"));
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING httpForceCase not found."));

  // A key that cannot be resolved fails the settings but not the response, which keeps the name
  // that the last read gave.
  FinalizeServices();
  SetServer("nameOverride='Kept'");
  EXPECT_EQ(Headers(""), kHtml + "Server: Kept\r\n");
  RemoveKey("NetworkInfo");
  EXPECT_EQ(Headers("", 3), "Content-Length: 3\r\n" + kHtml + "Server: Kept\r\n");
  EXPECT_THAT(log.Messages(), testing::Contains("ERROR VelmorHttpPrologue"));
  EXPECT_THROW(LoadHttpServerSettings(u"iis"), quorl::EQuorlException);
}

TEST_F(Prologue, ChangesItsFormForGoodWithoutAServerID) {
  SetServer("nameOverride='Box' httpForceCase='none'");
  LoadHttpServerSettings(u"iis");
  EXPECT_EQ(VelmorHttpPrologue(u"", 200, "OK", 0, "", true).statusLine, "STATUS: 200 OK\r\n");
  EXPECT_EQ(Headers(""), kHtml);
  EXPECT_EQ(HttpStatusLine(404, ""), "STATUS: 404 ");
  EXPECT_THAT(log.Messages(),
              ElementsAre("WARNING HTTP server id unknown; using default settings"));
}

TEST(MimeKinds, GoByTheFirstWordThatANameContains) {
  const struct {
    std::u16string_view name, line;
  } cases[] = {
      {u"", u"text/html; charset=utf-8"},
      {u"SKIP html", u""},
      {u"text/xml", u"text/plain"},
      {u"application/xhtml+xml", u"text/html; charset=utf-8"},
      {u"application/xml", u"text/xml"},
      {u"json", u"application/json; charset=utf-8"},
      {u"vrml", u"x-world/x-vrml"},
      {u"7zip", u"application/zip"},
      {u"7z", u"application/x-7z-compressed"},
      {u"gif", u"image/gif"},
      {u"png", u"image/png"},
      {u"css", u"text/css"},
      {u"image/jpeg", u"custom"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentTypeHeaderLine(MimeKindFromName(c.name), u"custom"),
              u"Content-Type: " + std::u16string(c.line) + u"\r\n");
  }
}

}  // namespace
