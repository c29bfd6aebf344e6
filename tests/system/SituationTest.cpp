// The answers that the runner gives by itself.
#include <chrono>

#include "Brask/ucFile.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/NamedObjects.h"
#include "system/Checks.h"

namespace test {
namespace {

using namespace std::literals;
using platform::Concat;
using platform::isapi::HseStatus;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// A request that the runner answers at once, and without any file.
const Request kUnlisted{.target = "?nosuch:page"};

// Each round puts one more runner in front of the configured one, which so moves to place
// `ordinal`: 2 adds one entry, 17 adds sixteen, and 1 changes nothing. The replacement begins with
// <Runners> again, so the next round finds its mark.
void SetRunnerOrdinal(const Site& site, int ordinal) {
  for (int other = 1; other < ordinal; ++other) {
    site.Config().Replace(kNetworkInfoFile, "<Runners>",
                          R"(<Runners><Runner id="other" active="true" filespec="other.dll"/>)");
  }
}

TEST(Situation, AnApplicationThatCannotServeGetsItsPage) {
  Site site;
  site.Start();

  const Outcome stopped = site.Ask({.target = "?stopped:page:1:%22&"});
  EXPECT_EQ(stopped.rawStatus, "211 System Status");
  // The head is compared as a whole, so a further header or another order fails too. The length is
  // taken from the body that arrived.
  EXPECT_EQ(stopped.rawHead, "Content-Length: " + std::to_string(stopped.body.size()) +
                                 "\r\nContent-Type: text/html; charset=utf-8"
                                 "\r\nX-Status-Situation: AppNotRunning\r\n\r\n");
  EXPECT_EQ(stopped.delivery, Delivery::TransmitFile);
  // Pending tells the server that the request is finished later, here when the file has been
  // transmitted.
  EXPECT_EQ(stopped.returned, HseStatus::Pending);
  EXPECT_THAT(stopped.body, StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(stopped.body, HasSubstr("The application stopped is not running."));
  // The %22 comes back decoded and then escaped for HTML as &quot;, and the bare & as &amp;.
  EXPECT_THAT(stopped.body, HasSubstr("/vlrunner.dll?stopped:page:1:&quot;&amp;"));
  EXPECT_EQ(site.Ask({.target = "?stopped:api"}).HeaderValue("Content-Type"), "application/json");

  const Outcome unlisted = site.Ask(kUnlisted);
  // An application that is not listed gets the server's own error page for 404.4, whereas
  // "stopped" is listed and merely has no instance.
  EXPECT_EQ(unlisted.delivery, Delivery::CustomError);
  EXPECT_EQ(unlisted.rawStatus, "404 AppNotDefined");
  EXPECT_EQ(unlisted.subError, 4);

  const std::u16string coverFile = WriteCoverFile(site);
  const Outcome covered = site.Ask(Unanswered());
  // 45 minutes after 14:30:05 is 15:15; the expected time is given without the seconds.
  EXPECT_THAT(covered.rawHead, HasSubstr("X-Status-CoveredOnAt: 29-May-2018 14:30:05\r\n"
                                         "X-Status-ExpectedMinutes: 45\r\n"
                                         "X-Status-ExpectedOnAt: 20180529 15:15\r\n"
                                         "X-Status-Reason: Stocktaking\r\n"
                                         "X-Status-Situation: AppCoverPage\r\n"));
  EXPECT_THAT(covered.body, HasSubstr("Reason: Stocktaking"));
  platform::RemoveFile(coverFile);
  EXPECT_EQ(site.Ask({.target = "?demo:hello"}).status, 200);

  // "Not running" is never remembered.
  ASSERT_TRUE(Eventually([&] { return site.IpcFiles(u"in\\stopped").empty(); }));
  // The folder of "stopped" is empty by now, so the new instance finds no request left over from
  // the answers above.
  site.StartInstance(u"stopped");
  EXPECT_EQ(site.Ask({.target = "?stopped:hello"}).status, 200);
  // The default pattern looks at http-* only, so heartbeat files do not count.
  EXPECT_THAT(site.IpcFiles(), IsEmpty());
}

TEST(Situation, MoreThan32InstancesExceedTheCapacity) {
  Site site;
  site.StartHub({.ignoresRequests = true});
  site.Load(kNoWorkers);
  // One heartbeat file stands for one instance: "stopped" gets 33 and "demo" 32, one on each side
  // of the limit.
  for (int n = 1; n <= 33; ++n) {
    site.Config().WriteData(Concat(u"vlIPC\\heartbeat-stopped-", n, u".beat"), "");
    if (n <= 32) site.Config().WriteData(Concat(u"vlIPC\\heartbeat-demo-", n, u".beat"), "");
  }
  EXPECT_EQ(Verdict(site.Ask({.target = "?stopped"})), "HubCapacityExceeded");
  // The hub ignores requests, so one that passes the count stays open. A refusal would have made
  // the outcome ready.
  EXPECT_FALSE(IsReady(site.Host().Submit({.target = "?demo"})));
}

TEST(Situation, APageForAnUnlistedApplicationUsesItsOwnEntries) {
  Site site;
  site.Config().Replace(kSystemMessagesFile, "</MsgContentTypes>",
                        R"(<MsgContentType appID="nosuch" value="text/plain"/></MsgContentTypes>)");
  site.Load();
  const std::pair<const char*, const char*> cases[] = {
      {"?NoSuch:page", "text/plain"},
      {"?x'%5D%5B%22:page", "text/html; charset=utf-8"},
      {"?nosuch'%5D%7C//*%5B'x:page", "text/html; charset=utf-8"}};
  for (const auto& [target, contentType] : cases) {
    // One byte of body against a stated length of two is an upload that breaks off. Its page comes
    // even though the application is not listed.
    const Outcome outcome =
        site.Ask({.method = "POST", .target = target, .body = "a", .contentLength = 2});
    EXPECT_EQ(Verdict(outcome), "UploadError") << target;
    EXPECT_EQ(outcome.HeaderValue("Content-Type"), contentType) << target;
    EXPECT_THAT(outcome.body, HasSubstr("The upload was refused")) << target;
  }
}

// A client can make its texts as long as it likes, but not the lines of the log.
TEST(Situation, ALogLineHoldsABoundedPartOfWhatTheClientSent) {
  Site site;
  site.SetRunner("LoggingLevel", "all");
  site.Start();
  const std::string big(60000, 'a');
  EXPECT_EQ(site.Ask({.target = "?" + big + ":page"}).rawStatus, "404 AppNotDefined");
  EXPECT_EQ(site.Ask({.target = "?demo." + big.substr(0, 3000)}).status, 200);
  const Outcome echo = site.Ask({.target = "?r:echo",
                                 .headers = {{"Host", big.substr(0, 3000)}},
                                 .remoteAddress = "203.0.113.9"});
  EXPECT_EQ(echo.status, 200);

  const std::string cut = std::string(200, 'a') + "\xE2\x80\xA6[cut]";
  // One line for each of the three requests: the AppID of 60000 letters, the text behind "demo."
  // and the Host header. Each keeps 200 letters and then the mark of the cut.
  for (const std::string& line :
       {"QuickIsValidAppID: Invalid AppID " + cut + " Location 1 ",
        "unable to return to PID " + cut, "Authority: localhost:80 ? " + cut}) {
    EXPECT_EQ(site.CountLogged(line), 1) << line;
  }
  // Level "all" lets every message through, and 201 letters in a row in any of them would mean
  // that a text got there uncut.
  EXPECT_THAT(site.Log(), testing::Each(testing::Not(HasSubstr(std::string(201, 'a')))));
}

TEST(Situation, AFailingTaskIsAnsweredAsItsPhaseDemands) {
  Site site;
  site.Load();
  // February has no 31st, so reading this cover file fails. No hub has been started yet, and the
  // failure comes while the request is still being prepared.
  const std::u16string unreadableCover = WriteCoverFile(site, "31-Feb-2018 14:30:05");
  const Outcome paperwork = site.Ask({.target = "?demo"});
  EXPECT_EQ(paperwork.rawStatus, "500 VLBusy");
  EXPECT_EQ(paperwork.subError, 13);
  // Success and not Pending: the request is over when the call returns.
  EXPECT_EQ(paperwork.returned, HseStatus::Success);
  platform::RemoveFile(unreadableCover);

  site.StartHub({.ignoresRequests = true});
  WriteCoverFile(site, "31-Feb-2018 14:30:05");
  // The site's time-out is 600 seconds, so this page comes from the unreadable cover file and not
  // from the clock.
  EXPECT_EQ(Verdict(site.Ask({.target = "?demo"})), "RequestTimeout");

  // Neither the request nor the page about it can be written.
  site.Config().Replace(kNetworkInfoFile, R"({Home}\data\vlIPC)", R"({Home}\data\ownIPC)");
  site.Load();
  // A file under the folder's own name keeps the folder from being made again, so writes below it
  // fail. This comes after Load, which still finds a usable folder.
  ASSERT_TRUE(platform::RemoveFolderTree(site.Config().DataPath(u"ownIPC")));
  site.Config().WriteData(u"ownIPC", "a file in place of the folder");
  const Outcome handOff = site.Ask({.target = "?stopped"});
  EXPECT_EQ(Verdict(handOff), "HubNotFound");
  EXPECT_THAT(handOff.body, HasSubstr("The hub is not available"));

  // The log outlasts the second Load, so one look at the end covers the failures under both. Each
  // must be reported exactly once.
  for (const char* text : {"Exception EECode=6", "Exception EECode=7", "EE04. ",
                           "v3.274 HttpExtensionProc: Error @5; DebugCode=52; RefNo=1 built "
                           "05/29/2018 "}) {
    EXPECT_EQ(site.CountLogged(text), 1) << text;
  }
}

// Without httpForceCase the server's settings are read for each response, and while the keybox
// is broken each read fails; still every page goes out, and says why it is not the configured one.
TEST(Situation, EachPageGoesOutWhileTheKeyboxIsBroken) {
  Site site;
  site.Config().Replace(kNetworkInfoFile, R"(nameOverride="" httpForceCase="none")",
                        R"(nameOverride="")");
  // The last case, Unanswered, has to run into the time-out, which at the site's usual 600 seconds
  // would hold the test up.
  site.SetCentral("RunnerTimeoutSec", "1");
  site.Start(kNoWorkers);
  // The elements are never closed, so the file does not parse. It is broken only after Start,
  // whose first request still finds it whole.
  site.Config().Write(kKeyboxFile, "<QMKeybox><KeyGroups>");
  // The pages arise at different points: three from a status that the application replies with,
  // one for want of an instance, one from an upload that breaks off, and one when the time is up.
  const struct {
    Request request;
    std::string situation;
  } cases[] = {
      {Scripted({.status = "VLR-16"}), "AppIDBusy"},
      {Scripted({.status = "VLR-2"}), "AppNotRunning"},
      {Scripted({.status = "VLR-9"}), "AppCoverPage"},
      {{.target = "?stopped:page"}, "AppNotRunning"},
      {{.method = "POST", .target = "?demo:page", .body = "a", .contentLength = 2}, "UploadError"},
      {Unanswered(), "RequestTimeout"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = site.Ask(c.request);
    EXPECT_EQ(Verdict(outcome), c.situation) << c.request.target;
    EXPECT_THAT(outcome.body, HasSubstr("Error accessing key")) << c.request.target;
  }
  // Where the request finds no hub, the page is made while its paperwork is done.
  site.TheHub().Kill();
  const Outcome noHub = site.Ask({.target = "?demo:page"});
  EXPECT_EQ(Verdict(noHub), "HubNotFound");
  EXPECT_THAT(noHub.body, HasSubstr("Error accessing key"));
  EXPECT_TRUE(site.Logs("ERROR VelmorHttpPrologue"));
}

// The application says that it is covered, and its cover file holds a day that does not exist.
TEST(Situation, ACoverFileThatCannotBeReadGivesACoverPageThatSaysWhy) {
  Site site;
  site.Start(kNoWorkers);
  Barrier reply;
  // Submit and not Ask, which would wait for a reply that is held until the barrier opens.
  auto covered = site.Host().Submit(Scripted({.status = "VLR-9", .holdUntilFile = reply.File()}));
  // Written while the reply is held back. A bad cover file that is there before the request leads
  // to a time-out page instead, as AFailingTaskIsAnsweredAsItsPhaseDemands shows.
  WriteCoverFile(site, "31-Feb-2018 14:30:05");
  reply.Open();
  const Outcome outcome = Await(std::move(covered));
  EXPECT_EQ(Verdict(outcome), "AppCoverPage");
  // The text 31-Feb-2018 is taken apart into year, month and day before the day is found not to
  // exist, hence the numbers.
  EXPECT_THAT(outcome.body, HasSubstr("2018-2-31 is not a date"));
  EXPECT_TRUE(site.Logs("ERROR TVelmorRunnerISAPI.GetCoverPageInfo"));
}

TEST(Situation, AHubCommandWithoutAnAnswerTimesOut) {
  Site site;
  site.StartHub({.ignoresCommands = true});
  site.Load();
  // RunnerTimeoutSec is still 600 here, which no test reaches, so a hub command must have a
  // shorter limit.
  EXPECT_EQ(Verdict(site.Ask({.target = "?h:status"})), "RequestTimeout");
}

TEST(Situation, ARequestWithoutAReplyTimesOutAndALateOneIsDropped) {
  Site site;
  site.SetCentral("RunnerTimeoutSec", "1");
  site.SetRunner("LoggingLevel", "all");
  site.Start();
  Barrier reply;
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = site.Ask(Scripted({.content = "late", .holdUntilFile = reply.File()}));
  // The bound lies a little below the one second that is set, which leaves room for clocks that do
  // not tick together.
  EXPECT_GT(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_EQ(Verdict(outcome), "RequestTimeout");
  EXPECT_EQ(outcome.HeaderValue("X-Status-TimeOutSec"), "1");
  EXPECT_THAT(outcome.body, HasSubstr("did not answer within 1 seconds"));

  // OpenGate took number 1, so the late request has 2. This name ends in the same number, and only
  // the parts before it tell the two runners apart.
  const std::u16string otherRunners = u"http-1-0-1-2.out";
  brask::WriteStringToFileUTF8(site.IpcPath(otherRunners), "theirs", /*withBOM=*/false);
  reply.Open();
  // This line shows that the late reply did arrive and found its slot no longer in use. Without
  // it, the check of the files could pass too early.
  EXPECT_TRUE(site.Logs("-2 InUse=0 not found."));
  // The late reply's files go, and those of another runner stay.
  EXPECT_TRUE(Eventually([&] { return site.IpcFiles() == std::vector{otherRunners}; }));
}

TEST(Situation, AnOverdueRequestMakesWayAlsoWhileTheAnswerPortIsHeldUp) {
  Site site;
  site.SetCentral("RunnerTimeoutSec", "1");
  site.Start(kNoWorkers);

  // A server that returns from a write only once the client has taken it, and a client that does
  // not take its 404, keep the answer-port thread from its rounds. On a slow machine it may get the
  // time-out page instead, which holds nothing up.
  Barrier client;
  Request stalling = Scripted({.status = "404", .content = "stall"});
  stalling.completion = vlhost::Completion::BeforeReturn;
  // Only the piece with the whole content blocks. A time-out page passes through, and the loop
  // below then tries again.
  stalling.bodySink = [wait = client.Waiter()](std::string_view piece) {
    if (piece == "stall") wait();
    return true;
  };
  while (!client.IsReached()) {
    const auto outcome = site.Host().Submit(stalling);
    // A round ends when the write is being held or when the request was answered in another way;
    // only the first ends the loop.
    ASSERT_TRUE(Eventually([&] { return client.IsReached() || IsReady(outcome); }));
  }

  auto overdue = site.Host().Submit(Unanswered());
  ASSERT_TRUE(Eventually([&] {
    // The job table has 1000 slots, so a lap of 1000 requests comes past the one of the overdue
    // request. Laps are repeated until its second has run out and AllocJob reports it.
    for (int lap = 0; lap < 1000; ++lap) site.Ask(kUnlisted);
    return site.CountLogged("WARNING AllocJob: E9010.") == 1;
  }));
  // The answer-port thread is still held here, so the page cannot have waited for it.
  EXPECT_EQ(Verdict(Await(std::move(overdue))), "RequestTimeout");
}

TEST(Situation, ARunnerWithoutASlotServesNoApplication) {
  Site site;
  SetRunnerOrdinal(site, 2);
  // Takes the names ending in 1 to 255 for runner 2, so that it finds none free. The claims must
  // live until the request has been answered.
  std::vector<std::unique_ptr<platform::InstanceClaim>> claims(255);
  for (int n = 1; auto& claim : claims) {
    claim =
        platform::InstanceClaim::TryClaim(Concat(uR"(\\.\pipe\AppRolePipe_VelmorRunner2ZZ_)", n++));
  }
  StartCollecting(site);
  const Outcome outcome = site.Ask({.target = "?demo:hello"});
  EXPECT_EQ(outcome.rawStatus, "211 System Status");
  EXPECT_THAT(outcome.body,
              HasSubstr("Hub capacity exceeded. Only 512 concurrent runners permitted."));
  EXPECT_THAT(site.IpcFiles(u"in\\demo"), IsEmpty());
  // The runner's own commands work without a slot.
  EXPECT_EQ(site.Ask({.target = "?r:vers"}).status, 200);

  // n starts at 1, so claims[2] holds the name that ends in 3. Slot 35 fits 32 slots for each
  // runner: (2 - 1) * 32 + 3.
  claims[2].reset();
  site.Load();
  EXPECT_EQ(HandOff(site, {.target = "?demo"}).Tokens().at(4), "35");
}

TEST(Situation, ASlotAbove512IsInvalid) {
  Site site;
  // Sixteen runners come first and take 16 * 32 = 512 slots, so the first slot of the seventeenth
  // would be 513.
  SetRunnerOrdinal(site, 17);
  site.Load();
  const Outcome outcome = site.Ask({.target = "?demo"});
  // The status is that of a success, so only the body tells that the request was not served.
  EXPECT_EQ(outcome.rawStatus, "200 OK");
  EXPECT_EQ(outcome.body, "<h2>Invalid Runner Slot</h2>");
}

}  // namespace
}  // namespace test
