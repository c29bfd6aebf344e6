// The commands for the runner and the hub, and who may give them.
#include <gmock/gmock.h>

#include "platform/File.h"
#include "platform/NamedObjects.h"
#include "platform/Text.h"
#include "system/Checks.h"

namespace test {
namespace {

using namespace testing;

// From a range reserved for documentation, so it is never a loopback address.
constexpr char kStranger[] = "203.0.113.9";
// Three bytes in UTF-8, which is why the tests below compare from the fourth byte on.
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr std::u16string_view kCoverFile = u"covers\\demo\\VLCoverPageInfo-demo.xml";

std::string FrameStart(const std::string& title) {
  return "<!DOCTYPE HTML>\r\n<html><head><title>Runner " + title + "</title></head>\r\n<body>";
}

std::string Framed(const std::string& title, const std::string& text) {
  return FrameStart(title) + text + "</body></html>";
}

class Commands : public Test {
 protected:
  // Checks on the way that the request succeeded and that Content-Length counts the bytes of the
  // body, not its characters.
  std::string Page(const Request& request) const {
    const Outcome outcome = site.Ask(request);
    EXPECT_EQ(outcome.rawStatus, "200 OK") << request.target;
    EXPECT_EQ(outcome.HeaderValue("Content-Length"), std::to_string(outcome.body.size()));
    return outcome.body;
  }

  // What the page of a cover command says after the time.
  std::string CoverText(const Request& request) const {
    const std::string page = Page(request);
    EXPECT_THAT(page, AllOf(StartsWith("<!DOCTYPE HTML>\r\n"), EndsWith("</body></html>")));
    // The time varies, so it is skipped by length: the pattern stands for its 20 characters, and
    // the 1 taken off is the literal's terminating null.
    const size_t text = page.find("<body>") + std::size("<body>dd-MMM-yyyy hh:nn:ss") - 1;
    const std::string rest = page.substr(text, page.rfind("</body>") - text);
    EXPECT_THAT(rest, StartsWith("<br/><br/>"));
    return rest.substr(std::size("<br/><br/>") - 1);
  }

  // Tells the two kinds of caller apart by one command: an administrator gets "x", a stranger "-".
  // The request's own target is overwritten, so only its address, host, port and scheme count.
  bool IsAdmin(Request request) const {
    request.target = "?r:ipc";
    return Page(request) == kBom + Framed("r:ipc", "x");
  }

  // Looks at the file itself, not at a page, so it also shows whether a refused command left
  // something behind.
  bool IsCovered() const { return platform::FileExists(site.Config().DataPath(kCoverFile)); }

  Site site;
};

TEST_F(Commands, AnswerAnAdministratorAndTellAStrangerNothing) {
  site.Start();
  const struct {
    std::string command;
    Matcher<std::string> page;
  } cases[] = {
      {"r:vers", "v3.274"},
      {"r:pcv", Framed("r:pcv", "cpp20_win64")},
      {"r:ipc", Framed("r:ipc", "x")},
      {"r:refresh",
       Framed("r:refresh",
              "System message cache, admin mode cache and ErrorLogFolder have been reset.")},
      {"r:version",
       StartsWith(FrameStart("r:version") + "Runner ID: main<br/>v3.274 on vlhost as at ")},
      {"r:echo", AllOf(StartsWith(FrameStart("r:echo") + "<p><i>as of "),
                       HasSubstr("<li>Query String=r:echo</li>"),
                       HasSubstr("This runner sees The Hub by PID now: True</li>"))},
  };
  for (const auto& c : cases) {
    const std::string page = Page({.target = "?" + c.command});
    EXPECT_THAT(page, StartsWith(kBom));
    EXPECT_THAT(page.substr(3), c.page);
    // The stranger's page repeats the command and says nothing else, whether the command exists or
    // not.
    EXPECT_EQ(Page({.target = "?" + c.command, .remoteAddress = kStranger}),
              kBom + Framed(c.command, "-"));
  }

  // An administrator gets a 404 for these, a stranger the same "-" page as for a real command.
  // "r:ECHO" is unknown because of its capitals, though a later test has a cover command accepted
  // in mixed case.
  for (const std::string unknown : {"r", "r:ECHO", "r:echo:", "r:xcovervlapp:demo"}) {
    const Outcome outcome = site.Ask({.target = "?" + unknown});
    EXPECT_EQ(outcome.delivery, Delivery::CustomError) << unknown;
    EXPECT_EQ(outcome.status, 404) << unknown;
    EXPECT_EQ(Page({.target = "?" + unknown, .remoteAddress = kStranger}),
              kBom + Framed(unknown, "-"));
  }
  // The runner answered all of these itself; nothing was handed to the hub or an application.
  EXPECT_THAT(site.IpcFiles(), IsEmpty());
}

TEST_F(Commands, PagesEscapeTheRequestAndHideThePassword) {
  site.Load();
  // The target is decoded before it is escaped: %3C9%22& becomes <9"& and is then shown with
  // entities.
  EXPECT_EQ(Page({.target = "?r:%3C9%22&", .remoteAddress = kStranger}),
            kBom + Framed("r:&lt;9&quot;&amp;", "-"));
  // The host comes from the header and the port from the server, and the host needs escaping as
  // much as the command does.
  EXPECT_EQ(CoverText({.target = "?r:covervlapp:<9",
                       .headers = {{"Host", "<host>"}},
                       .remoteAddress = kStranger}),
            "Access denied to r:covervlapp:&lt;9 on &lt;host&gt;:80.");
  EXPECT_THAT(CoverText({.target = "?r:covervlapp:<9"}), HasSubstr("cover &lt;9"));
  // The page lists the request's headers, so the credentials must be absent from that list as well
  // as masked in the password line.
  EXPECT_THAT(Page({.target = "?r:echo",
                    .headers = {{"X-Note", "<script>"}, {"Authorization", "Basic c2VjcmV0"}},
                    .variables = {{"AUTH_TYPE", "Basic"}}}),
              AllOf(HasSubstr("=&lt;script&gt;</li>"), HasSubstr("<li>Auth Pass=****"),
                    Not(HasSubstr("c2VjcmV0"))));
}

TEST_F(Commands, OnlyTheLoopbackAddressOrTheConfiguredBindingAdministers) {
  const auto stranger = [](const char* host, uint16_t port, bool https) {
    return Request{.headers = {{"Host", host}},
                   .remoteAddress = kStranger,
                   .serverPort = port,
                   .https = https};
  };
  // Holds the element as it now stands in the file. Replace raises when it does not find its text,
  // so each call to configure must pass the element that the previous one wrote.
  std::string access = R"(<AdminAccess scheme="http" authority="localhost:80"/>)";
  const auto configure = [&](const std::string& attributes) {
    const std::string former = std::exchange(access, "<AdminAccess " + attributes + "/>");
    site.Config().Replace(kNetworkInfoFile, former, access);
  };

  // A loopback authority in the settings, or none at all, does not open the commands to a caller
  // from elsewhere, even when the host and port of the request match it.
  const struct {
    const char* attributes;
    const char* host;
  } loopbackAuthorities[] = {{"", "localhost"},
                             {R"(authority="LocalHost:80")", "localhost"},
                             {R"(authority="127.0.0.1:80")", "127.0.0.1"},
                             {R"(authority="[::1]:80")", "[::1]"}};
  for (const auto& c : loopbackAuthorities) {
    configure(c.attributes);
    // The setting is read once, so each case needs a freshly loaded runner.
    site.Load();
    EXPECT_FALSE(IsAdmin(stranger(c.host, 80, false))) << c.attributes;
  }

  configure(R"(scheme="HTTPS" authority="admin.test:8443")");
  site.Load();
  EXPECT_TRUE(IsAdmin({.remoteAddress = "127.0.0.1"}));
  EXPECT_TRUE(IsAdmin({.remoteAddress = "::1"}));
  // Host names compare without regard to case, but scheme, host and port must all match. The port
  // is the server's: "admin.test:8443" in the Host header does not help a request that arrived on
  // 443.
  EXPECT_TRUE(IsAdmin(stranger("Admin.Test", 8443, true)));
  EXPECT_FALSE(IsAdmin(stranger("admin.test", 8443, false)));
  EXPECT_FALSE(IsAdmin(stranger("admin.test:8443", 443, true)));
  EXPECT_FALSE(IsAdmin(stranger("other.test", 8443, true)));

  configure("");
  // Refreshing drops the cached modes but not the setting. The binding has just been taken out of
  // the file, and yet it still administers.
  Page({.target = "?r:refresh"});
  EXPECT_TRUE(IsAdmin(stranger("admin.test", 8443, true))) << "the setting is read once";
}

TEST_F(Commands, TheVersionAndStatusPagesShowWhileTheKeyboxIsBrokenAndTheLogSaysWhy) {
  site.Start();
  const std::string keybox = ReadBytes(site.Config().Path(kKeyboxFile));
  // Cut off inside KeyGroups, so the parser's complaint about a missing close tag can be
  // recognised in the page and in the log.
  site.Config().Write(kKeyboxFile, "<QMKeybox><KeyGroups>");
  EXPECT_THAT(Page({.target = "?r:version"}), HasSubstr("Runner ID: main<br/>v3.274 on vlhost"));
  // The log shows a line break as the visible characters \r\n, keeping a message on one line. The
  // status page further down contains real line breaks.
  EXPECT_TRUE(
      site.Logs("No Quorl Keybox file can be used. \\r\\nDetails: \\r\\n"
                "Error loading Quorl Branch Keybox: Reason: Unable to load file:"));
  // A file that is there but cannot be parsed must not be reported as missing.
  EXPECT_EQ(site.CountLogged("Neither a Branch nor a Local Quorl Keybox file exists"), 0);

  // The status page can read neither its switch nor the configuration that it reports; it shows
  // the rest, with the reason in place of the report. The key's description may name the user too.
  const auto cannotFind = [](const std::string& key) {
    return R"(Method "ActivateKey" reports: Error accessing key "(KeyGroupName="Velmor", KeyName=")" +
           key + '"';
  };
  constexpr char kReason[] = "Reason: Missing close tag in element KeyGroups";
  EXPECT_THAT(
      Page({.target = "?r:echo"}),
      AllOf(
          StartsWith(kBom + FrameStart("r:echo") + "<p><i>as of "),
          HasSubstr("<li>Query String=r:echo</li>"), Not(HasSubstr("<h4>Configuration</h4>")),
          HasSubstr("</ul><ul><li>Exception: Method &quot;ActivateKey&quot; reports: Error "
                    "accessing key &quot;(KeyGroupName=&quot;Velmor&quot;, "
                    "KeyName=&quot;NetworkInfo&quot;"),
          HasSubstr(std::string("No Quorl Keybox file can be used. \r\nDetails: \r\nError "
                                "loading Quorl Branch Keybox: Reason: Unable to load file: \r\n") +
                    kReason),
          HasSubstr("</li></ul><ul><li>PID = "),
          HasSubstr("This runner sees The Hub by PID now: True</li></ul>"),
          HasSubstr("<li> Can write to error log folder: <span style=\"color:red;font-weight:700\">"
                    "FALSE:  does not exist and cannot be created by the runner. "),
          EndsWith("</ul></body></html>")));
  // One entry for the switch, and two for the configuration report. The bytes C2 B7 are a middle
  // dot in UTF-8, which separates the method from its message.
  for (const std::string& logged :
       {"WARNING IsEchoEnabled\xC2\xB7" + cannotFind("CentralInfo"),
        "EXCEPTION " + cannotFind("NetworkInfo"),
        "WARNING RunnerStatusPage\xC2\xB7" + cannotFind("NetworkInfo")}) {
    EXPECT_TRUE(site.Logs(logged)) << logged;
    EXPECT_THAT(site.Log(), Contains(AllOf(StartsWith(logged), HasSubstr(kReason)))) << logged;
  }

  // What could not be read is not kept as the switch: it is read once it can be, and then kept.
  site.SetCentral("RunnerEchoEnabled", "false");
  EXPECT_THAT(Page({.target = "?r:echo"}), HasSubstr("<ul><li>Exception: "));
  site.Config().Write(kKeyboxFile, keybox);
  EXPECT_EQ(Page({.target = "?r:echo"}), kBom + Framed("r:echo", ""));
  site.SetCentral("RunnerEchoEnabled", "true");
  EXPECT_EQ(Page({.target = "?r:echo"}), kBom + Framed("r:echo", ""));
}

TEST_F(Commands, AnAdministratorIsKnownWhileTheKeyboxIsBrokenBeforeAnyCommand) {
  site.Config().Replace(kNetworkInfoFile,
                        R"(<AdminAccess scheme="http" authority="localhost:80"/>)",
                        R"(<AdminAccess scheme="https" authority="admin.test:8443"/>)");
  // Comes from a stranger's address, so only the configured binding can make it an administrator's
  // request.
  const Request binding{.headers = {{"Host", "admin.test"}},
                        .remoteAddress = kStranger,
                        .serverPort = 8443,
                        .https = true};
  site.StartHub();
  site.Load();
  // Any answer from the runner means that it has started. The keybox may be broken only after
  // that, and before the first command, so that no setting has been read yet.
  ASSERT_EQ(site.Ask({.target = "?nosuch:page"}).status, 404) << "the start is complete";
  const std::string keybox = ReadBytes(site.Config().Path(kKeyboxFile));
  site.Config().Write(kKeyboxFile, "<QMKeybox><KeyGroups>");

  const struct {
    std::string command;
    Matcher<std::string> page;
  } cases[] = {
      {"r:version", StartsWith(FrameStart("r:version") + "Runner ID: main<br/>v3.274 on vlhost")},
      {"r:echo", AllOf(StartsWith(FrameStart("r:echo") + "<p><i>as of "),
                       HasSubstr("<li>Query String=r:echo</li>"))},
      {"r:vers", "v3.274"},
      {"r:refresh",
       Framed("r:refresh",
              "System message cache, admin mode cache and ErrorLogFolder have been reset.")},
  };
  for (const auto& c : cases) {
    const std::string page = Page({.target = "?" + c.command});
    EXPECT_THAT(page, StartsWith(kBom));
    EXPECT_THAT(page.substr(3), c.page);
  }
  // Each command tries both settings, and says of each that it cannot be read.
  EXPECT_THAT(site.Log(), Contains(StartsWith("WARNING IsAdminMode\xC2\xB7Method \"ActivateKey\" "
                                              "reports: Error accessing key")));
  // Four commands with two settings each make eight warnings. The count also shows that a failed
  // read is not remembered, since otherwise only the first command would warn.
  EXPECT_EQ(site.CountLogged("WARNING IsAdminMode\xC2\xB7"), 2 * std::size(cases));

  // Without the settings only the defaults count; they are read once they can be, and then kept.
  EXPECT_FALSE(IsAdmin(binding));
  site.Config().Write(kKeyboxFile, keybox);
  EXPECT_TRUE(IsAdmin(binding));
  site.Config().Write(kKeyboxFile, "<QMKeybox><KeyGroups>");
  EXPECT_TRUE(IsAdmin(binding));
}

TEST_F(Commands, TheStatusPageCanBeSwitchedOff) {
  // Written before the runner is loaded, because the switch is read only once.
  site.SetCentral("RunnerEchoEnabled", "false");
  site.Load();
  // An administrator gets an empty frame here, not the "-" that a stranger sees.
  EXPECT_EQ(Page({.target = "?r:echo"}), kBom + Framed("r:echo", ""));
}

TEST_F(Commands, OnlyAnAdministratorsCommandReachesTheHub) {
  // This hub leaves request files where they are, so the folder shows exactly what the runner has
  // handed over.
  site.StartHub({.ignoresRequests = true});
  site.Load();
  EXPECT_EQ(Page({.target = "?h:status", .remoteAddress = kStranger}),
            kBom + Framed("h:status", "-"));
  EXPECT_THAT(site.IpcFiles(u"in\\h"), IsEmpty());
  EXPECT_EQ(Verdict(site.Ask({.target = "?h:status"})), "RequestTimeout");
  // The one file belongs to the administrator; the stranger's command left none.
  EXPECT_THAT(site.IpcFiles(u"in\\h"), SizeIs(1));

  // The runner gives the hub about 120 ms. On a busy machine the time-out page is right too.
  site.StartHub();
  Outcome outcome;
  // Asks again until the answer is something other than a time-out, and keeps that last outcome
  // for the checks below.
  ASSERT_TRUE(Eventually([&] {
    outcome = site.Ask({.target = "?h:status"});
    return Verdict(outcome) != "RequestTimeout";
  }));
  EXPECT_EQ(outcome.rawStatus, "200 OK");
  EXPECT_EQ(outcome.body, "<p>vlhub answers status</p>");
}

TEST_F(Commands, ACoverHoldsUntilAnAdministratorLiftsIt) {
  site.Start();
  EXPECT_EQ(CoverText({.target = "?r:covervlapp:demo", .remoteAddress = kStranger}),
            "Access denied to r:covervlapp:demo on localhost:80.");
  // Refused before anything was written, and the application goes on answering.
  EXPECT_FALSE(IsCovered());
  EXPECT_EQ(site.Ask({.target = "?demo:hello"}).status, 200);

  EXPECT_EQ(CoverText({.target = "?r:covervlapp:demo", .remoteAddress = "::1"}),
            "Hub has been asked to cover demo.");
  // Waits for the hub's line, in which each token is followed by "^ ".
  EXPECT_TRUE(site.TheHub().Prints("COVER^ demo^ "));
  EXPECT_TRUE(IsCovered());
  EXPECT_THAT(CoverText({.target = "?r:uncovervlapp:demo", .remoteAddress = kStranger}),
              StartsWith("Access denied"));

  // Still covered after the stranger's attempt to lift it. The page names the address that gave
  // the command, here ::1.
  const Outcome covered = site.Ask({.target = "?demo:hello"});
  EXPECT_EQ(Verdict(covered), "AppCoverPage");
  EXPECT_THAT(covered.body, HasSubstr("Reason: unknown; command from ip#::1<"));

  EXPECT_EQ(CoverText({.target = "?r:UnCoverVLApp:demo"}), "Hub has been asked to uncover demo.");
  EXPECT_TRUE(site.TheHub().Prints("UNCOVER^ demo^ "));
  EXPECT_FALSE(IsCovered());
  EXPECT_EQ(site.Ask({.target = "?demo:hello"}).status, 200);
}

TEST_F(Commands, OnlyAListedApplicationIsCoveredOrUncovered) {
  site.StartHub();
  site.Load();
  // A cover file for an application that is not listed. An uncover command for "other" must leave
  // it alone.
  const std::u16string foreign =
      site.Config().WriteData(u"covers\\other\\VLCoverPageInfo-other.xml", "");
  // Besides an unlisted name, these are an empty one, the prefixes of the runner and the hub, a
  // path that climbs out of the folder, a null character, and the "^ " that separates tokens in a
  // hub action.
  for (const std::string appID : {"other", "", "r", "h", "../x", "demo%00", "demo^ x"}) {
    for (const std::string command : {"?r:covervlapp:", "?r:uncovervlapp:"}) {
      EXPECT_THAT(CoverText({.target = command + appID}),
                  AllOf(StartsWith("Cannot "), EndsWith(": no such application is listed.")));
    }
  }
  EXPECT_TRUE(platform::FileExists(foreign));
  EXPECT_THAT(platform::ListFolders(site.Config().DataPath(u"covers")), ElementsAre(u"other"));
  // Where "../x" would lead from the covers folder.
  EXPECT_FALSE(platform::FolderExists(site.Config().DataPath(u"x")));
  // Lines returns everything sent to the hub so far, so no cover action is still on its way when
  // this is checked.
  EXPECT_THAT(site.TheHub().Lines(), Each(StartsWith("HANDSHAKE")));
}

TEST_F(Commands, ACoverCommandThatFailsSaysWhy) {
  site.Load();
  {
    // On Windows, kernel objects of different kinds share one set of names, so the buffer cannot
    // be opened while a mutex has its name. The block releases the name before the next command.
    const platform::Mutex squatter(u"Global\\HubAction.shm");
    EXPECT_EQ(CoverText({.target = "?r:uncovervlapp:demo"}),
              "Hub could not be asked to uncover demo: its command buffer cannot be opened.");
  }
  EXPECT_EQ(CoverText({.target = "?r:covervlapp:demo"}),
            "Hub could not be asked to cover demo: it is not running.");
  // The runner writes the cover file itself, so it exists although no hub was told. The last step
  // needs it, hence the assertion that stops the test.
  ASSERT_TRUE(IsCovered());

  // With a file of that name in the way, the folder for the cover file cannot be created.
  site.Config().WriteData(u"covers\\stopped", "a file in the folder's place");
  EXPECT_THAT(CoverText({.target = "?r:covervlapp:stopped"}),
              EndsWith("<br/>Hint: for IIS, give the Internet Guest account write-permission."));

  // Windows does not delete an open file.
  const platform::FileStream reader(site.Config().DataPath(kCoverFile), platform::FileMode::Read,
                                    platform::FileShare::Read);
  const std::string text = CoverText({.target = "?r:uncovervlapp:demo"});
  // The page must report a failed deletion exactly when the file is still there. Both sides are
  // true where an open file cannot be deleted, and both false where it can.
  EXPECT_EQ(text.find("<br/>Cannot delete ") != text.npos, IsCovered()) << text;
}

}  // namespace
}  // namespace test
