// Many requests at once. The host aborts on any that is not answered exactly once.
#include "support/Roles.h"
#include "system/Checks.h"

namespace test {
namespace {

using testing::EndsWith;
using testing::IsEmpty;

constexpr int kWave = 50;

// Submits a wave of requests, each for a text of its own, then runs `meanwhile`. Every response
// must be that text, or the whole page of `situation`.
void AskWave(vlhost::Host& host, const std::string& name, const std::string& situation = "none",
             const std::function<void(int n, Script&)>& vary = {},
             const std::function<void()>& meanwhile = {}) {
  // Each text carries its number, such as "a7" for request 7, so a reply given to the wrong client
  // shows. All fifty requests are submitted before the first is awaited.
  std::vector<std::future<Outcome>> outcomes;
  for (int n = 0; n < kWave; ++n) {
    Script script{.content = name + std::to_string(n)};
    if (vary) vary(n, script);
    outcomes.push_back(host.Submit(Scripted(script)));
  }
  if (meanwhile) meanwhile();

  for (int n = 0; n < kWave; ++n) {
    const Outcome outcome = Await(std::move(outcomes[n]));
    // A response mixed from two sources would betray itself by a length that does not match its
    // body.
    EXPECT_EQ(outcome.HeaderValue("Content-Length"), std::to_string(outcome.body.size()));
    if (Verdict(outcome) == situation) {
      EXPECT_THAT(outcome.body, EndsWith("</html>\n"));
    } else {
      EXPECT_EQ(outcome.body, name + std::to_string(n)) << outcome.rawStatus;
    }
  }
}

// The second copy arrives when the request may already be answered, and must not reach whoever has
// the slot by then.
void Doubled(int /*n*/, Script& script) { script.messages = {kReply, kReply}; }

TEST(Race, EachClientGetsItsOwnReplyAlsoFromAReusedSlot) {
  Site site;
  site.Start();
  site.StartInstance();
  for (const char* name : {"a", "b"}) AskWave(site.Host(), name, "none", Doubled);
  // With these, the numbers come round to the same slots.
  for (int n = 2 * kWave; n < 1000; ++n) site.Ask({.target = "?nosuch:page"});
  for (const char* name : {"c", "d"}) AskWave(site.Host(), name, "none", Doubled);
  EXPECT_THAT(site.IpcFiles(), IsEmpty());
  EXPECT_THAT(site.IpcFiles(u"in\\demo"), IsEmpty());
}

TEST(Race, AReplyAndTheCoverPageNeverMix) {
  Site site;
  site.Start();
  AskWave(site.Host(), "open");
  WriteCoverFile(site);
  for (int wave = 0; wave < 2; ++wave) AskWave(site.Host(), "covered", "AppCoverPage");
}

TEST(Race, AReplyAndTheTimeOutNeverMix) {
  Site site;
  site.SetCentral("RunnerTimeoutSec", "1");
  site.Start();
  // With a time-out of 1000 ms, request 6 is answered after 990 ms and request 7 after 1005 ms.
  // The replies run from 900 to 1635 ms, so they fall on both sides of the limit and close to it.
  AskWave(site.Host(), "slow", "RequestTimeout",
          [](int n, Script& script) { script.delayMS = 900 + 15 * n; });
}

TEST(Race, TheHubIsReplacedUnderLoad) {
  Site site;
  site.Start();
  // This runs while the wave is still waiting. The request makes the runner turn to the new hub at
  // once, and must itself be served.
  const auto replace = [&] {
    site.StartHub();
    EXPECT_EQ(site.Ask({.target = "?demo:hello"}).status, 200);
  };
  for (int round = 0; round < 2; ++round) {
    AskWave(site.Host(), "between", "HubNotFound", {}, replace);
    // However many requests find the new hub together, it is greeted once.
    EXPECT_EQ(site.TheHub().Lines().size(), 1);
  }
  AskWave(site.Host(), "after");
}

TEST(Race, TheRunnerIsTerminatedUnderLoad) {
  Site site;
  site.Start();
  std::vector<std::future<Outcome>> outcomes(4 * kWave);
  for (auto& outcome : outcomes) outcome = site.Host().Submit(Scripted({.content = "served"}));
  // One request is served for certain before the runner is terminated; the other 199 may end in
  // any of three ways, but each must end.
  EXPECT_EQ(Await(std::move(outcomes.front())).body, "served");
  outcomes.erase(outcomes.begin());
  site.Host().Terminate();
  for (auto& outcome : outcomes) {
    EXPECT_THAT(Await(std::move(outcome)).body,
                testing::AnyOf("served", "500 VLBusy\n", "500 Internal Server Error\n"));
  }
}

std::string RunnerSlot(vlhost::Host& host) {
  return RequestFile{.text = host.Ask({.target = "?demo:echo"}).body}.Tokens().at(4);
}

TEST_ROLE(SecondRunner) {
  vlhost::Host host(arguments.at(0));
  // The slot is reported before the waves, so the parent can start its own at about the same time
  // and the two processes overlap.
  Say(RunnerSlot(host));
  for (int wave = 0; wave < 2; ++wave) AskWave(host, "second");
}

TEST(Race, TwoRunnerProcessesServeSideBySide) {
  Site site;
  site.Start();
  EXPECT_EQ(RunnerSlot(site.Host()), "1");
  const auto second = StartRole(u"SecondRunner", {site.LibraryFile()});
  EXPECT_EQ(second->ReadLine(), "2");
  for (int wave = 0; wave < 2; ++wave) AskWave(site.Host(), "first");
  EXPECT_EQ(second->Wait(), 0);
  // The hub has one greeting from each process.
  EXPECT_EQ(site.TheHub().Lines().size(), 2);
  EXPECT_EQ(site.Ask({.target = "?demo:hello"}).status, 200);
}

}  // namespace
}  // namespace test
