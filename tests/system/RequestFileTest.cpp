// What the hub and the application get to see of a request.
#include <regex>

#include "platform/Process.h"
#include "platform/Text.h"
#include "system/Checks.h"

namespace test {
namespace {

using namespace std::literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const std::string kNoHeaders = "ALL_HTTP=empty\r\n";
const std::string kForm = "application/x-www-form-urlencoded";

std::string OwnPid() { return std::to_string(platform::CurrentProcessId()); }

Request Post(std::string type, std::string body, std::string target = "?demo:page") {
  return {.method = "POST",
          .target = std::move(target),
          .headers = {{"Content-Type", std::move(type)}},
          .body = std::move(body)};
}

void TieSession(const Site& site, const std::u16string& name, uint32_t pid) {
  site.Config().WriteData(u"sessions\\applink\\" + name + u".go2pid",
                          {reinterpret_cast<const char*>(&pid), sizeof(pid)});
}

// The process that the file's name asks for; empty for any.
std::string AskedPid(const RequestFile& file) {
  std::smatch match;
  EXPECT_TRUE(std::regex_match(
      file.name, match, std::regex(R"(http-\d{4}-\d\d-\d\d-\d{6}-1-\d+(PID(\d+)\.in\.pid|\.in))")))
      << file.name;
  return match.str(2);
}

TEST(RequestFile, HoldsExactlyTheseBytes) {
  Site site;
  StartCollecting(site);
  const std::string command = "a-command-of-thirty-one-letters";
  const RequestFile file =
      HandOff(site, {.method = "POST",
                     .target = "/vlrunner.dll/some/where?demo:caf%C3%A9:123:" + command,
                     .headers = {{"Host", "shop.example:8443"},
                                 {"User-Agent", "Probe/1.0"},
                                 {"Referer", "https://shop.example/"},
                                 {"From", "ann@shop.example"},
                                 {"Authorization", "Basic YW5uOnNlY3JldA=="},
                                 {"Accept", "text/html,application/xml;q=0.9"},
                                 {"Accept-Language", "de"},
                                 {"Cookie", "a=1; b=2"},
                                 {"X-Trace-Id", "NONE"},
                                 {"Content-Type", kForm}},
                     .body = "a=1&b=%41+\xE9",
                     .remoteAddress = "192.0.2.7",
                     .serverPort = 8443,
                     .https = true,
                     .variables = {{"AUTH_TYPE", "Basic"},
                                   {"LOGON_USER", "ann"},
                                   {"REMOTE_USER", "NONE"},
                                   {"SERVER_ADMIN", "root"},
                                   {"CERT_SERVER_ISSUER", "CN=Issuer"},
                                   {"HTTPS_KEYSIZE", "256"},
                                   {"GMT_OFFSET", "3600"}}});

  // Only the tick, the key and the job's address are the runner's to choose.
  const std::vector<std::string> chosen = file.Tokens();
  const std::string key = TokensOf(site.TheHub().Lines().at(0)).at(7);
  const std::string expected =
      "[Velmor]\r\n"
      "Input=NEW^ " +
      chosen.at(1) + "^ 600^ " + OwnPid() + "^ 1^ " + key + "^ 1^ " + chosen.at(7) +
      "^ W^ café^ 123^   .qs  ^ No^ 0^ 0^ Yes^ ^ \r\n"
      "[CGI]\r\n"
      "Gateway Interface=CGI/1.1\r\n"
      "Server Software=vlhost\r\n"
      "Server Name=shop.example\r\n"
      "Server Port=8443\r\n"
      "Server Admin=root\r\n"
      "User Agent=Probe/1.0\r\n"
      "Server Protocol=HTTP/1.1\r\n"
      "Remote Host=192.0.2.7\r\n"
      "Remote Addr=192.0.2.7\r\n"
      "Remote User=NONE\r\n"
      "Auth User=ann\r\n"
      "Auth Pass=YW5uOnNlY3JldA==\r\n"
      "Auth Type=Basic\r\n"
      "Referer=https://shop.example/\r\n"
      "From=ann@shop.example\r\n"
      "Path Info=/some/where\r\n"
      "Path Translated=C:\\inetpub\\wwwroot\\some\\where\r\n"
      "Script Name=/vlrunner.dll\r\n"
      "Request Method=POST\r\n"
      "Query String=demo:café:123:a-command-of-thirty-one-letters\r\n"
      "Content Type=application/x-www-form-urlencoded\r\n"
      "Content Length=11\r\n"
      "Server Port_secure=1\r\n"
      "Cert Server_issuer=CN=Issuer\r\n"
      "Logon User=ann\r\n"
      "Https=on\r\n"
      "Https Keysize=256\r\n"
      "URL=/vlrunner.dll\r\n"
      "\r\n"
      "[Form Literal]\r\n"
      "a=1\r\n"
      "b=A é\r\n"
      "\r\n"
      "[VLCommand]\r\n"
      "VLCommand=a-command-of-thirty-one-letters\r\n"
      "\r\n"
      "[Extra Headers]\r\n"
      "From=ann@shop.example\r\n"
      "Language=de\r\n"
      "Cookie=a=1; b=2\r\n"
      "X Trace_id=NONE\r\n"
      "[Accept]\r\n"
      "q=0.9\r\n"
      "text/html=Yes\r\n"
      "application/xml=Yes\r\n"
      "[System]\r\n"
      "Refno=1\r\n"
      "Timeout=600\r\n"
      "DLL=" +
      site.Host().Version().lpszExtensionDesc +
      "\r\n"
      "Runnerid=main\r\n"
      "GMT Offset=3600\r\n";
  EXPECT_EQ(file.text, expected);
  EXPECT_TRUE(file.bytes == "\xFF\xFE"s.append(platform::BytesOf(platform::Utf16(expected))));
  EXPECT_EQ(file.folder, "demo");
  EXPECT_EQ(AskedPid(file), "");
  EXPECT_THAT(file.name, EndsWith("-1-1.in"));

  // Nothing of that request is left for the next, and without AUTH_TYPE there is no password.
  const RequestFile plain =
      HandOff(site, {.target = "?demo", .headers = {{"Authorization", "Basic c2VjcmV0"}}});
  EXPECT_THAT(plain.text, HasSubstr("Query String=demo\r\nContent Length=0\r\n"
                                    "Server Port_secure=0\r\nHttps=off\r\nURL=/vlrunner.dll\r\n\r\n"
                                    "[System]\r\nRefno=2\r\n"));
  EXPECT_THAT(plain.text, Not(HasSubstr("Auth")));
}

TEST(RequestFile, GoesWhereTheQueryOrThePathSays) {
  Site site;
  const std::string longest = "an-app-of-twenty-five-ch4";
  site.Config().Replace(
      kCentralInfoFile, "</VelmorApps>",
      "<VelmorApp appID='" + longest + "'/><VelmorApp appID='Upper'/></VelmorApps>");
  StartCollecting(site);
  const std::string thirty(30, 'c');
  const struct {
    std::string target;
    std::string route;  // empty for an application that is not listed
  } cases[] = {
      {"", "demo|||"},
      {"?stopped", "stopped|||"},
      {"?123.45", "demo||123|"},
      {"?stopped:page", "stopped|page||"},
      {"?:page", "demo|page||"},
      {"?page/123", "demo|page|123|"},
      {"?stopped:page:123", "stopped|page|123|"},
      {"?page:123:cmd", "demo|page|123|cmd"},
      {"?stopped:page:abc", "stopped|page||"},
      {"?stopped:page:123.4:cmd:more", "stopped|page|123|cmd:more"},
      {"?stopped/page/123/cmd", "stopped|page|123|cmd"},
      {"?-stopped.beta:page", "stopped|page||"},
      {"?stopped%3A%3Cb%3E", "stopped|◀b▶||"},
      {"?demo:p:1:" + thirty, "demo|p|1|" + thirty},
      {"?demo:" + std::string(36, 'p') + ":12345678901",
       "demo|" + std::string(35, 'p') + "|1234567890|"},
      {"?" + longest, longest + "|||"},

      {"?nosuch:page", ""},
      {"?Upper:page", ""},
      {"?" + longest + "x:page", ""},
      {"?" + longest + "%5C..%5Cx:page", ""},
      {"?demo%00x:page", ""},
      {"?demo'%5D:page", ""},

      {"/stopped", "stopped|dosoap|0|html."},
      {"/stopped/", "stopped|dosoap|0|html."},
      {"/stopped/wsdl?demo:page", "stopped|dosoap|0|wsdl."},
      {"/stopped/inspection.wsil", "stopped|dosoap|0|inspection.wsil."},
      {"/stopped/wsdl/IShop", "stopped|dosoap|0|wsdl.IShop"},
      {"/a/b/stopped/soap", "stopped|dosoap||soap."},
      {"/a/b/stopped/soap/IShop/more", "stopped|dosoap||soap.IShop/more"},
      {"/stopped/WSDL?demo:page", "demo|page||"},
      {"/nosuch?demo:page", "demo|page||"},
      {"/nosuch/wsdl/IShop", ""},
      {"/soapbox?demo:page", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HandOff(site, {.target = c.target}).Route(), c.route) << c.target;
  }
  EXPECT_EQ(platform::LowerCase(HandOff(site, {.target = "?STOPPED:p"}).Route()), "stopped|p||");
  EXPECT_THAT(HandOff(site, {.target = "/demo/wsdl"}).text,
              HasSubstr("\r\nQuery String=demo:dosoap:0:wsdl.\r\n"));
  EXPECT_EQ(site.CountLogged("QuickIsValidAppID: Invalid AppID nosuch Location 1 Y--99-99"), 2);
}

TEST(RequestFile, NamesTheInstanceThatIsAskedFor) {
  Site site;
  StartCollecting(site);
  const std::string own = OwnPid();
  const std::string hub = std::to_string(site.TheHub().Pid());
  constexpr uint32_t kNoProcess = 2'000'000'000;
  TieSession(site, u"77_demo", site.TheHub().Pid());
  TieSession(site, u"78_demo", kNoProcess);
  TieSession(site, u"x_demo", site.TheHub().Pid());
  TieSession(site, u"_demo", site.TheHub().Pid());
  const auto soap = [](const std::string& pid, const std::string& session) {
    return Post("text/xml",
                R"(<e><ProcessID xsi:type="xsd:unsignedInt">)" + pid + "</ProcessID>" +
                    R"(<SessionID xsi:type="xsd:unsignedInt">)" + session + "</SessionID></e>",
                "/demo/soap/IShop");
  };
  const struct {
    Request request;
    std::string route;
    std::string pid;
  } cases[] = {
      {{.target = "?demo." + own}, "demo|||", own},
      {{.target = "?demo." + std::to_string(kNoProcess)}, "demo|||", ""},
      {{.target = "?demo.x"}, "demo|||", ""},
      {{.target = "?demo:page:77"}, "demo|page|77|", hub},
      {{.target = "?stopped:page:77"}, "stopped|page|77|", ""},
      {{.target = "?demo:page:78"}, "demo|page|78|", ""},
      {{.target = "?demo:page"}, "demo|page||", ""},
      {soap(own, "5"), "demo|dosoap|5|soap.IShop", own},
      {soap(own, "77"), "demo|dosoap|77|soap.IShop", hub},
      {soap(std::to_string(kNoProcess), "5"), "demo|dosoap|5|soap.IShop", ""},
      {soap("", "x"), "demo|dosoap|x|soap.IShop", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.target + c.request.body);
    const RequestFile file = HandOff(site, c.request);
    EXPECT_EQ(file.Route(), c.route);
    EXPECT_EQ(AskedPid(file), c.pid);
    EXPECT_THAT(file.Middle(), HasSubstr(c.request.body));
  }
  EXPECT_THAT(HandOff(site, soap("", std::string(1000, '7'))).text,
              HasSubstr("Query String=demo:dosoap:" + std::string(64, '7') + ":soap.IShop\r\n"));
}

TEST(RequestFile, GoesToTheForcedApplication) {
  Site site;
  site.SetRunner("ForcesThisAppID", "stopped");
  StartCollecting(site);
  EXPECT_EQ(HandOff(site, {.target = "?demo:page:1:cmd"}).Route(), "stopped|page|1|cmd");
  EXPECT_EQ(HandOff(site, {.target = "?nosuch:page"}).Route(), "stopped|page||");
  EXPECT_EQ(HandOff(site, {.target = "?h:page"}).Route(), "stopped|page||");
  const RequestFile dotted = HandOff(site, {.target = "?demo." + OwnPid()});
  EXPECT_EQ(dotted.Route(), "stopped|||");
  EXPECT_EQ(AskedPid(dotted), OwnPid());
  EXPECT_THAT(site.Ask({.target = "?r:vers"}).body, EndsWith("v3.274"));
}

TEST(RequestFile, TakesTheSessionFromACookieThatHasItsFile) {
  Site site;
  site.SetCentral("SessionNumberLocation", "CookieFixedDomain");
  site.Config().WriteData(u"sessions\\42.var", "");
  StartCollecting(site);
  const std::string filler = "; f=" + std::string(20'000, 'f');  // longer than any first buffer
  const struct {
    std::string cookie;
    std::string session;
    std::string passedOn = cookie;
  } cases[] = {
      {"a=1; DEMOSESSION=42", "42"},
      {"demosession=42x", "42"},
      {"DEMOSESSION=abc", "7"},
      {"XDEMOSESSION=42", "7"},
      {"XDEMOSESSION=43; DEMOSESSION=42", "42"},
      {"XDEMOSESSION=42; DEMOSESSION=43", "", "XDEMOSESSION=42; INVALIDD·EMOSESSION=43"},
      {"DEMOSESSION=42" + filler, "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie.substr(0, 40));
    const RequestFile file =
        HandOff(site, {.target = "?demo:page:7", .headers = {{"Cookie", c.cookie}}});
    EXPECT_EQ(file.Route(), "demo|page|" + c.session + "|");
    EXPECT_EQ(file.Middle(), "[Extra Headers]\r\nCookie=" + c.passedOn + "\r\n");
  }
}

TEST(RequestFile, CarriesEachKindOfBody) {
  Site site;
  StartCollecting(site);
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const struct {
    std::string type;
    std::string body;
    std::string lines;
  } cases[] = {
      {kForm, "x=1", "x=1\r\n"},
      {kForm, "a=%3Cscript%3E&b=1<2", "a=◀script▶\r\nb=1<2\r\n\r\n"},
      {kForm, "a=1%0D%0Ab=2&c=3%0Ad=4%0D", "a=1%0D%0Ab=2\r\nc=3%0Ad=4%0D\r\n\r\n"},
      {kForm, "a=AQQ494QQAb&+[Form File]&c", "a=AQQ494QQAb\r\n %5BForm File]\r\nc\r\n\r\n"},
      {"application/json", "{\r\n \"z\": 1.50,\n \"a\": [1e3, \"+%41\"] }",
       "jsondata={\"z\":1.50,\"a\":[1e3,\"+%41\"]}\r\n"},
      {"application/json", "{\"a\":" + deep + "}", "jsondata={\"a\":" + deep + "}\r\n"},
      {"application/json", "[1]", "%5B1]\r\n"},
      {"Text/XML; charset=utf-8", "<?xml?>\r\n<a>1+%41\r\n[System]\r\n</a>",
       "xmldata=<?xml?><a>1 A\r\n%5BSystem]\r\n</a>\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HandOff(site, Post(c.type, c.body)).Middle(), "[Form Literal]\r\n" + c.lines);
  }
  EXPECT_THAT(HandOff(site, Post("application/json", "{\"a\":\"\\}")).Middle(),
              testing::StartsWith("[Form Literal]\r\njsondata={\"exception\":\""));
}

TEST(RequestFile, CarriesTheWholeBodyOrIsNotWritten) {
  Site site;
  StartCollecting(site);
  const Request whole = Post(kForm, "x=" + std::string(99'998, 'v'));
  for (const size_t preload : {size_t{0}, size_t{1}, vlhost::kPreloadLimit}) {
    for (const bool chunked : {false, true}) {
      SCOPED_TRACE(testing::Message() << preload << (chunked ? " chunked" : ""));
      Request request = whole;
      request.preload = preload;
      request.chunked = chunked;
      const std::string text = HandOff(site, request).text;
      EXPECT_TRUE(text.find("\r\nContent Length=100000\r\n") != text.npos);
      EXPECT_TRUE(text.find("[Form Literal]\r\n" + whole.body + "\r\n") != text.npos);
    }
  }

  std::vector<Request> cutShort(4, whole);
  cutShort[0].contentLength = 100'001;
  cutShort[1].contentLength = 4'000'000'000;
  cutShort[2].failures = {{Callback::ReadClient}};
  cutShort[3].failures = {{.callback = Callback::ReadClient, .after = 1}};
  cutShort[3].chunked = true;
  for (const Request& request : cutShort) {
    const Outcome outcome = site.Ask(request);
    EXPECT_EQ(Verdict(outcome), "UploadError");
    EXPECT_EQ(outcome.HeaderValue("X-Status-UploadDetail"), "MaxSeconds");
    EXPECT_EQ(outcome.HeaderValue("X-Status-UploadMaxSeconds"), "24");
  }
  EXPECT_THAT(site.IpcFiles(u"in\\demo"), IsEmpty());
}

TEST(RequestFile, LetsNoTextOfTheClientChangeAnother) {
  Site site;
  StartCollecting(site);
  const RequestFile broken = HandOff(site, {.target = "?demo:p:1:x%0D%0AAuth User=admin"});
  EXPECT_EQ(broken.Route(), "demo|p|1|  .qs  ");
  EXPECT_THAT(broken.text, HasSubstr("\r\nQuery String=demo:p:1:x%0D%0AAuth User=admin\r\n"));
  EXPECT_EQ(broken.Middle(),
            "[VLCommand]\r\nVLCommand=x%0D%0AAuth User=admin\r\n\r\n" + kNoHeaders);

  const RequestFile separated = HandOff(site, {.target = "?demo:p:1:x^+Yes"});
  EXPECT_EQ(separated.Route(), "demo|p|1|  .qs  ");
  EXPECT_EQ(separated.Middle(), "[VLCommand]\r\nVLCommand=x^ Yes\r\n\r\n" + kNoHeaders);

  const Request forgeries[] = {
      {.target = "?demo:p%0AForged^+9:1"},
      {.target = "/demo/wsdl/x%0AForged"},
      {.target = "/a%0DForged?demo"},
      {.target = "?demo",
       .headers = {{"User-Agent", "x\rForged"}, {"Accept", "[Forged],[Forged]=1"}}},
      Post("text/xml", R"(<SessionID xsi:type="xsd:unsignedInt">^ 1^ 2</SessionID>)", "/demo/soap"),
  };
  for (const Request& request : forgeries) {
    const RequestFile file = HandOff(site, request);
    EXPECT_EQ(file.Tokens().size(), 17) << file.text;
    EXPECT_FALSE(std::regex_search(file.text, std::regex(R"([\r\n]\[?Forged)"))) << file.text;
  }

  const std::string agent(2048, 'a');
  EXPECT_THAT(HandOff(site, {.target = "?demo", .headers = {{"User-Agent", agent}}}).text,
              HasSubstr("\r\nUser Agent=" + agent + "\r\n"));
}

}  // namespace
}  // namespace test
