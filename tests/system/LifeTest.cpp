// Start-up, shut-down, and neighbours that come and go.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "services/vlxpUtilsPorts.h"
#include "system/Checks.h"

namespace test {
namespace {

using namespace std::literals;
using platform::isapi::HseStatus;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

const Request kHello{.target = "?demo:hello"};

// This is what a request gets while start-up is not finished. The response goes out within the
// call itself, so the extension returns Success here, not the Pending that a request gets once it
// is left to finish later.
void ExpectStarting(const Outcome& outcome) {
  EXPECT_EQ(outcome.delivery, Delivery::CustomError);
  EXPECT_EQ(outcome.rawStatus, "500 VLStarting");
  EXPECT_EQ(outcome.subError, 12);
  EXPECT_EQ(outcome.returned, HseStatus::Success);
}

TEST(StartUp, HappensOncePerLoading) {
  Site site;
  vlhost::Host& host = site.Load();
  EXPECT_EQ(host.Version().dwExtensionVersion, 65536);
  EXPECT_THAT(host.Version().lpszExtensionDesc, StartsWith("VELMOR ISAPI DLL (v3.274) "));
  EXPECT_TRUE(platform::FolderExists(site.IpcPath()));

  // The library stays loaded while it is terminated and then initialised a second time. That
  // second call still reports success, yet it brings no runner back: the next request returns
  // Error. Each text must appear exactly once, so a repeated log line fails the test just as a
  // missing one does.
  EXPECT_TRUE(host.Terminate());
  platform::isapi::HSE_VERSION_INFO version{};
  EXPECT_TRUE(host.Exports().getExtensionVersion(&version));
  EXPECT_EQ(site.Ask(kHello).returned, HseStatus::Error);
  for (const char* text : {"WARNING attempt to re-init", "nil ISAPI runner",
                           "v3.274 HttpExtensionProc: Error @0; DebugCode=10; RefNo=0 built"}) {
    EXPECT_EQ(site.CountLogged(text), 1) << text;
  }
}

TEST(StartUp, TakesNoReplyThatWasMeantForAnEarlierLoading) {
  Site site;
  site.Start(kNoWorkers);
  Barrier earlier;
  site.Host().Submit(Scripted({.content = "earlier", .holdUntilFile = earlier.File()}));
  // An empty in\demo folder is the sign that the application has taken the earlier request, whose
  // reply is then held back by the barrier across the second loading.
  ASSERT_TRUE(Eventually([&] { return site.IpcFiles(u"in\\demo").empty(); }));

  site.SetRunner("LoggingLevel", "all");
  site.Load(kNoWorkers);
  site.OpenGate();
  Barrier later;
  auto outcome = site.Host().Submit(Scripted({.content = "later", .holdUntilFile = later.File()}));
  // The later reply is still held at this point, so the only one that can arrive is the earlier
  // one. Were it accepted, the later request would end with the body "earlier". The later barrier
  // may open only after the mismatch has been logged.
  earlier.Open();
  EXPECT_TRUE(site.Logs("Reply mismatch"));
  later.Open();
  EXPECT_EQ(Await(std::move(outcome)).body, "later");
}

TEST(StartUp, FailsWithoutAConfigurationAndSaysWhy) {
  Site site;
  platform::RemoveFile(site.Config().Path(kKeyboxFile));
  // With TEMP pointing into this site's data folder, whatever a failed start writes to the
  // temporary folder lands among the site's own files.
  const ScopedEnvironment temporaryFolder(u"TEMP", site.Config().DataPath());
  EXPECT_ANY_THROW(site.Load());
  EXPECT_EQ(site.CountLogged("ERROR The runner cannot start: "), 1);
}

TEST(StartUp, ALibraryThatIsNotListedServesAsUnknown) {
  Site site;
  // The entry stays in the file and is only switched to inactive, which must count the same as not
  // being listed.
  site.Config().Replace(kNetworkInfoFile, R"(active="true")", R"(active="false")");
  StartCollecting(site);
  const RequestFile file = HandOff(site, kHello);
  EXPECT_EQ(file.Tokens().at(4), "481");
  EXPECT_THAT(file.text, HasSubstr("\r\nRunnerid=unknown\r\n"));
}

TEST(StartUp, TheGateIsShutUntilTheFirstRequestIsThrough) {
  Site site;
  site.Load();
  site.StartHub({.ignoresRequests = true});
  std::future<Outcome> both[2];
  {
    // The first request greets the new hub, and to connect it needs this lock.
    const auto release = [](platform::Mutex* held) { held->Release(); };
    platform::Mutex creation(u"sharedmeminitialization.mtx");
    ASSERT_TRUE(creation.Wait(platform::kWaitForever));
    // The pointer does not own the mutex: its deleter only releases the lock, also when an ASSERT
    // leaves the block early. It is declared after the mutex, so the release comes before the
    // mutex itself goes.
    const std::unique_ptr<platform::Mutex, decltype(release)> held(&creation);

    for (auto& outcome : both) outcome = site.Host().Submit(kHello);
    ASSERT_TRUE(Eventually([&] { return std::ranges::any_of(both, IsReady); }));
    // Either of the two requests may have come first. The one that is ready was turned away at the
    // gate, so the swap leaves the one still starting the runner in both[0].
    if (IsReady(both[0])) std::swap(both[0], both[1]);
    ExpectStarting(Await(std::move(both[1])));
    // The first two requests took numbers 1 and 2, so these sixteen take 3 to 18. None of them may
    // open the gate or wait at it while the first request is held up.
    for (int refNo = 3; refNo <= 18; ++refNo) ExpectStarting(site.Ask(kHello));
    EXPECT_FALSE(IsReady(both[0]));
  }
  // The block has released the lock, so the first request gets through to a hub that ignores it.
  // The next request has the same verdict instead of VLStarting, which shows that the gate is open
  // by then.
  EXPECT_EQ(Verdict(Await(std::move(both[0]))), "AppNotRunning");
  EXPECT_EQ(Verdict(site.Ask(kHello)), "AppNotRunning");
}

TEST(StartUp, IsTakenOverOnceABrokenFileIsMended) {
  Site site;
  site.StartHub();
  site.StartInstance();
  const std::string sound = ReadBytes(site.Config().Path(kCentralInfoFile));
  // Half of the file cannot be read as a whole configuration. The runner loads all the same and
  // turns away each request until the file is whole again.
  site.Config().Write(kCentralInfoFile, sound.substr(0, sound.size() / 2));
  site.Load();
  for (int refNo = 1; refNo <= 3; ++refNo) ExpectStarting(site.Ask(kHello));

  site.Config().Write(kCentralInfoFile, sound);
  // Eight requests compete to finish the start-up. At least one must be served; the others may be
  // served too or find the gate still shut, but no other answer is allowed.
  std::vector<std::future<Outcome>> racing(8);
  for (auto& outcome : racing) outcome = site.Host().Submit(kHello);
  std::vector<std::string> verdicts;
  for (auto& outcome : racing) verdicts.push_back(Verdict(Await(std::move(outcome))));
  EXPECT_THAT(verdicts, Contains("200 OK"));
  EXPECT_THAT(verdicts, testing::Each(testing::AnyOf("200 OK", "500 VLStarting")));
  EXPECT_THAT(site.Ask({.target = "?demo:echo"}).body, HasSubstr("\r\nTimeout=600\r\n"));
}

TEST(TheHub, MayBeAbsentAppearAndRestart) {
  // The greeting keeps only the first 35 characters of this name, so the record expected below
  // ends it at "forty-char".
  Site site(u"a-library-with-a-name-of-forty-characters");
  site.Load(kNoWorkers);
  const Outcome absent = site.Ask(kHello);
  EXPECT_EQ(Verdict(absent), "HubNotFound");
  EXPECT_THAT(absent.body, HasSubstr("The hub is not available"));
  // The cover works without a hub: the same request that got HubNotFound now gets the cover page
  // with the reason from the file.
  const std::u16string coverFile = WriteCoverFile(site);
  EXPECT_EQ(site.Ask(kHello).HeaderValue("X-Status-Reason"), "Stocktaking");
  platform::RemoveFile(coverFile);
  EXPECT_THAT(site.IpcFiles(u"in\\demo"), IsEmpty());

  site.StartHub();
  site.StartInstance();
  // The body of an echo is the request file as the application saw it. Its token 5 also belongs in
  // the greeting, so it is read from there instead of being fixed here.
  const RequestFile echoed{.text = site.Ask({.target = "?demo:echo"}).body};
  const std::string helo = "HANDSHAKE^ R^ HELO^ ^ a-library-with-a-name-of-forty-char^ " +
                           std::to_string(platform::CurrentProcessId()) + "^ 1^ " +
                           echoed.Tokens().at(5) + "^ Y^ ";
  auto waiting = site.Host().Submit(Unanswered());
  // Several requests have gone out by now, but the hub has been greeted only once.
  EXPECT_THAT(site.TheHub().Lines(), ElementsAre(helo));

  // The next request finds the successor.
  site.StartHub();
  EXPECT_EQ(site.Ask(kHello).status, 200);
  // The waiting request was handed to the old hub and can get no reply from the new one, so it
  // must be ended when the hub changes, not left until it times out.
  EXPECT_EQ(Verdict(Await(std::move(waiting))), "HubNotFound");
  EXPECT_THAT(site.TheHub().Lines(), ElementsAre(helo));

  // This time no successor is started, so the new request and the waiting one both end as
  // HubNotFound.
  waiting = site.Host().Submit(Unanswered());
  site.TheHub().Kill();
  EXPECT_EQ(Verdict(site.Ask(kHello)), "HubNotFound");
  EXPECT_EQ(Verdict(Await(std::move(waiting))), "HubNotFound");
}

TEST(TheHub, IsGreetedAgainUntilItHasHeard) {
  Site site;
  Hub& hub = site.StartHub({.deaf = true});
  site.StartInstance();
  site.Load();
  // A hub that has not heard the greeting still passes requests on, so the client notices nothing.
  EXPECT_EQ(site.Ask(kHello).status, 200);

  hub.Listen();
  // The greeting is repeated along with requests, so asking again is what brings it about. The
  // wait also ends at the first failed request, which the next line then reports.
  EXPECT_TRUE(Eventually([&] { return site.Ask(kHello).status != 200 || !hub.Lines().empty(); }));
  EXPECT_EQ(site.Ask(kHello).status, 200);
  // Once the hub has heard a greeting, no second one may follow.
  EXPECT_THAT(hub.Lines(), ElementsAre(StartsWith("HANDSHAKE^ R^ HELO^ ")));
}

TEST(TheAnswerPort, IsOpenedWhenItIsFreeAgain) {
  Site site;
  site.Start();
  {
    // The squatter holds the port until the end of the block. Waiting until it is open makes sure
    // that the runner is the one that finds the port taken.
    services::TACEMEMServerThread squatter(7172, {}, u"");
    squatter.DoStart();
    ASSERT_TRUE(squatter.WaitUntilOpen());
    EXPECT_EQ(Verdict(site.Ask(Unanswered())), "HubNotFound");
    EXPECT_EQ(site.CountLogged("fRequestSendError count = 1"), 1);
  }
  // The library was not loaded again in between: the next request opens the port by itself.
  EXPECT_EQ(site.Ask(kHello).status, 200);
}

TEST(ShutDown, LeavesNoHandleBehind) {
  Site site;
  site.Start();
  // The count is taken after one full round of loading and unloading, so handles that the process
  // opens once and keeps do not look like a leak of the second round.
  site.Unload();
  const uint32_t handles = platform::CurrentResourceUsage().handles;
  site.Load().Terminate();
  EXPECT_EQ(site.Ask(kHello).returned, HseStatus::Error);  // which is logged
  site.Unload();
  EXPECT_EQ(platform::CurrentResourceUsage().handles, handles);
}

// The server's threads, which outlive each loading of the library: on a turn, each asks once.
class ServerThreads {
 public:
  ServerThreads(int count, std::function<void()> ask) : fAsk(std::move(ask)) {
    for (int i = 0; i < count; ++i) fThreads.emplace_back([this] { Serve(); });
  }
  // The flag is set under the lock, so that a thread between its check and its wait cannot miss
  // it. The join comes after the lock is released, as each thread needs the lock to wake up and
  // leave.
  ~ServerThreads() {
    {
      const std::lock_guard lock(fLock);
      fEnding = true;
    }
    fChanged.notify_all();
    for (std::thread& thread : fThreads) thread.join();
  }

  // Returns when each has asked.
  void TakeTurn() {
    // The finished asks are counted over all turns: with 16 threads, the first turn ends at 16 and
    // the second at 32. Only one caller may take turns at a time, since a thread that skipped a
    // turn would leave the count short for good.
    std::unique_lock lock(fLock);
    const int turn = ++fTurn;
    fChanged.notify_all();
    fChanged.wait(lock, [&] { return fDone == turn * static_cast<int>(fThreads.size()); });
  }

 private:
  void Serve() {
    std::unique_lock lock(fLock);
    for (int served = 0;;) {
      fChanged.wait(lock, [&] { return fEnding || fTurn > served; });
      if (fEnding) return;
      // Each thread remembers the turn it has served, so a fast one cannot serve the same turn
      // twice in place of a slow one.
      served = fTurn;
      // The lock is free while asking, so that all the threads are in the library at once instead
      // of one after the other.
      lock.unlock();
      fAsk();
      lock.lock();
      ++fDone;
      fChanged.notify_all();
    }
  }

  const std::function<void()> fAsk;
  std::mutex fLock;
  std::condition_variable fChanged;
  int fTurn = 0;
  int fDone = 0;
  bool fEnding = false;
  std::vector<std::thread> fThreads;
};

// The Windows build counts the library's own heap. A record that the library keeps for one of the
// server's threads, such as one of a thread that slept or waited in it, stays there for good once
// the library is unloaded while the thread lives on. What stays is the runtime's record of the
// library's own answer-port thread, of the thread that loaded it, and of a few static locks.
TEST(ShutDown, LeavesNextToNothingOfTheServersThreadsInTheHeap) {
  constexpr int kThreads = 16;
  constexpr int kLoadings = 3;
  // Twice what stays; a record for each of the threads would be more than twice as much again.
  constexpr int64_t kMostLeft = 3 * 1024;
  Site site;
  site.StartHub();
  site.StartInstance();
  // The runner answers an unknown application, and writes the page of a cover command that a
  // stranger sends, on the server's thread.
  ServerThreads server(kThreads, [&] {
    EXPECT_EQ(site.Ask(kHello).status, 200);
    EXPECT_EQ(site.Ask({.target = "?nosuch:page"}).rawStatus, "404 AppNotDefined");
    EXPECT_EQ(site.Ask({.target = "?r:covervlapp:demo", .remoteAddress = "203.0.113.9"}).status,
              200);
  });
  for (int loading = 0; loading < kLoadings; ++loading) {
    const int64_t before = platform::CurrentResourceUsage().heapBytes;
    // Opening the library here, ahead of the host, lets its heap be counted from before the runner
    // starts. This hold must be dropped before the measurement too, or the library would still be
    // loaded.
    std::optional<platform::Library> library(std::in_place, site.LibraryFile());
    platform::CountHeapOf(site.LibraryFile());
    // Right after the first request, so that the others meet the start gate.
    site.Load(kNoWorkers);
    site.OpenGate();
    server.TakeTurn();
    server.TakeTurn();
    site.Unload();
    library.reset();
    // The baseline is taken anew for each loading, so every round has to keep within the limit on
    // its own.
    EXPECT_LE(platform::CurrentResourceUsage().heapBytes - before, kMostLeft) << loading;
  }
}

TEST(ShutDown, WaitsForCallsAnswersWhoWaitsAndLetsFilesGoOut) {
  Site site;
  site.Start();
  vlhost::Host& host = site.Host();
  // The destructor of a future from std::async waits for its task. When an ASSERT leaves early,
  // the barrier and the transmissions, declared later, are released first; in the other order the
  // test would hang.
  std::future<bool> terminated;  // goes after whatever holds it up
  const auto release = [](vlhost::Host* holder) { holder->ReleaseTransmissions(); };
  std::unique_ptr<vlhost::Host, decltype(release)> transmissions(&host);
  Barrier client;

  Request download = Scripted({.content = "all of it"});
  // The file is handed to the server, but its completion is held back, so this request stays
  // unfinished until the transmissions are released.
  download.completion = vlhost::Completion::Held;
  auto transmitting = host.Submit(download);
  ASSERT_TRUE(Eventually([&] { return host.HeldTransmissions() == 1; }));

  Request upload = Unanswered();
  upload.method = "POST";
  upload.chunked = true;
  upload.preload = 0;
  // The source of the body blocks, which keeps this request inside the library while it reads.
  // Once released, it gives no bytes.
  upload.bodySource = [wait = client.Waiter()](char*, size_t) {
    wait();
    return size_t{0};
  };
  auto running = host.Submit(upload);
  ASSERT_TRUE(Eventually([&] { return client.IsReached(); }));

  terminated = std::async(std::launch::async, [&] { return host.Terminate(); });
  // New requests returning Error are the sign that Terminate has begun, so what follows really
  // happens during the shut-down.
  ASSERT_TRUE(Eventually([&] { return site.Ask({.target = "?x"}).returned == HseStatus::Error; }));
  EXPECT_FALSE(IsReady(running));

  client.Open();
  const Outcome turnedAway = Await(std::move(running));
  EXPECT_EQ(turnedAway.returned, HseStatus::Pending);
  EXPECT_EQ(turnedAway.rawStatus, "500 VLBusy");
  EXPECT_EQ(turnedAway.subError, 13);
  // The upload is out of the way, but Terminate must still wait for the held transmission.
  EXPECT_EQ(terminated.wait_for(0s), std::future_status::timeout);

  transmissions.reset();
  EXPECT_TRUE(terminated.get());
  EXPECT_EQ(Await(std::move(transmitting)).body, "all of it");
  EXPECT_THAT(site.IpcFiles(), IsEmpty());
}

}  // namespace
}  // namespace test
