// The job table: a request passes over the slots of slow ones, and only a full table turns it away.
// A number is not handed out again while a reply to its earlier use may still come.
#include <numeric>
#include <string>

#include "platform/File.h"
#include "system/Checks.h"

namespace test {
namespace {

using namespace testing;
using platform::isapi::HseStatus;

constexpr int kSlots = 1000;

// The number in the name of the request file, which the hub sees: "demo\http-...-1-42.in".
int RefNoOf(const Outcome& outcome) {
  const std::string file = outcome.HeaderValue("X-Request-File").value_or("");
  const size_t end = file.rfind(".in");
  const size_t begin = file.rfind('-', end) + 1;
  return std::stoi(file.substr(begin, end - begin));
}

std::vector<std::string> ErrorsLogged(const Site& site) {
  std::vector<std::string> errors;
  for (const std::string& message : site.Log()) {
    if (message.starts_with("ERROR")) errors.push_back(message);
  }
  return errors;
}

TEST(Slots, ARequestTakesTheNextNumberWhoseSlotIsFree) {
  constexpr int kWaiting = 300;
  constexpr int kEach = 50;  // ordinary requests before the busy slots, and past them
  Site site;
  site.Start(kNoWorkers);
  Barrier reply;
  std::vector<std::future<Outcome>> waiting;
  for (int n = 0; n < kWaiting; ++n) {
    waiting.push_back(
        site.Host().Submit(Scripted({.content = "late", .holdUntilFile = reply.File()})));
  }

  // The waiting ones have 2 to 301. The numbers go round, and then past their slots.
  for (int refNo = kWaiting + 2; refNo < kSlots + 2 - kEach; ++refNo) {
    ASSERT_EQ(site.Ask({.target = "?r:vers"}).status, 200) << refNo;
  }
  std::vector<int> refNos;
  for (int n = 0; n < 2 * kEach; ++n) {
    const Outcome outcome = site.Ask({.target = "?demo:echo"});
    ASSERT_EQ(outcome.status, 200) << n;
    refNos.push_back(RefNoOf(outcome));
  }
  std::vector<int> expected(2 * kEach);
  std::iota(expected.begin(), expected.begin() + kEach, kSlots + 2 - kEach);
  std::iota(expected.begin() + kEach, expected.end(), kSlots + 2 + kWaiting);
  EXPECT_EQ(refNos, expected);
  EXPECT_THAT(ErrorsLogged(site), IsEmpty());

  reply.Open();
  for (auto& outcome : waiting) EXPECT_EQ(Await(std::move(outcome)).body, "late");
}

TEST(Slots, OnlyAFullTableRefusesWithOneLine) {
  Site site;
  site.StartHub({.ignoresRequests = true});
  site.StartInstance();
  site.Load(kNoWorkers);
  site.OpenGate();
  std::vector<std::future<Outcome>> waiting;
  for (int n = 0; n < kSlots; ++n) waiting.push_back(site.Host().Submit({.target = "?demo:hello"}));
  ASSERT_FALSE(IsReady(waiting.back()));

  const Outcome refused = site.Ask({.target = "?demo:hello"});
  EXPECT_EQ(refused.returned, HseStatus::Error);
  EXPECT_EQ(refused.rawStatus, "500 Internal Server Error");
  // The waiting ones have 2 to 1001; this one would have had the next number.
  EXPECT_THAT(ErrorsLogged(site),
              ElementsAre(StartsWith("ERROR AllocJob: E9010. RefNo=1002 InUse=1 Preta=0 "
                                     "AskAtSecondsAgo=")));
}

TEST(Slots, ALateReplyNeverReachesTheRequestThatHasItsSlotNow) {
  Site site;
  site.SetCentral("RunnerTimeoutSec", "10");
  site.SetRunner("LoggingLevel", "note,warning,error");
  site.Start(kNoWorkers);
  for (int n = 0; n < kSlots; ++n) ASSERT_EQ(site.Ask({.target = "?r:vers"}).status, 200) << n;

  Barrier lateA;
  Barrier others;
  Barrier replyB;
  auto a = site.Host().Submit(Scripted({.content = "A", .holdUntilFile = lateA.File()}));
  std::vector<std::future<Outcome>> held;
  for (int n = 1; n < kSlots; ++n) {
    held.push_back(
        site.Host().Submit(Scripted({.content = "held", .holdUntilFile = others.File()})));
  }
  // Refused while every slot is busy; on a slow machine the last ones may find A overdue.
  for (int n = 2; n < kSlots; ++n) site.Ask({.target = "?r:vers"});
  EXPECT_EQ(Verdict(Await(std::move(a))), "RequestTimeout");

  auto b = site.Host().Submit(Scripted({.content = "B", .holdUntilFile = replyB.File()}));
  lateA.Open();
  EXPECT_TRUE(Eventually([&] { return IsReady(b) || site.Logs("-1002 InUse="); }));

  replyB.Open();
  EXPECT_EQ(Await(std::move(b)).body, "B");
  others.Open();
  for (auto& outcome : held) Await(std::move(outcome));
}

// With all other slots waiting, each request passes over nearly a thousand numbers.
TEST(Slots, TheNumbersGoRoundWithoutCostingAnOrdinaryRequestItsAnswer) {
  constexpr int kWaiting = 300;
  Site site;
  site.SetRunner("LoggingLevel", "note,warning,error");
  site.Start(kNoWorkers);

  // The runner answers a covered application itself once the hub has the request, whose instance
  // replies later: the number stays owed until then.
  const int owed = RefNoOf(site.Ask({.target = "?demo:echo"})) + 1;
  const std::u16string cover = WriteCoverFile(site);
  Barrier lateReply;
  ASSERT_EQ(Verdict(site.Ask(Scripted({.content = "late", .holdUntilFile = lateReply.File()}))),
            "AppCoverPage");
  platform::RemoveFile(cover);

  Barrier waiting;
  Barrier others;
  std::vector<std::future<Outcome>> waitingOnes;
  std::vector<std::future<Outcome>> otherOnes;
  for (int n = 0; n < kWaiting; ++n) {
    waitingOnes.push_back(site.Host().Submit(
        Scripted({.content = "waiting " + std::to_string(n), .holdUntilFile = waiting.File()})));
  }
  // These take every slot but that of the owed number.
  for (int n = kWaiting + 1; n < kSlots; ++n) {
    otherOnes.push_back(
        site.Host().Submit(Scripted({.content = "other", .holdUntilFile = others.File()})));
  }

  // Round the wrap the owed number itself is passed over, though its slot is free.
  std::vector<int> refNos{owed};
  while (refNos.size() == 1 || refNos.back() > refNos[refNos.size() - 2]) {
    const Outcome outcome = site.Ask({.target = "?demo:echo"});
    ASSERT_EQ(outcome.status, 200) << refNos.back();
    refNos.push_back(RefNoOf(outcome));
  }
  EXPECT_EQ(refNos.back(), owed + kSlots);
  EXPECT_EQ(refNos[refNos.size() - 2], 999'000 + owed % kSlots);

  others.Open();
  for (auto& outcome : otherOnes) EXPECT_EQ(Await(std::move(outcome)).body, "other");
  lateReply.Open();
  ASSERT_TRUE(
      Eventually([&] { return site.Logs("-" + std::to_string(owed) + " InUse=0 not found."); }));
  for (int n = 0; n < kSlots; ++n) {
    ASSERT_EQ(site.Ask({.target = "?demo:hello"}).status, 200) << n;
  }

  waiting.Open();
  for (int n = 0; n < kWaiting; ++n) {
    EXPECT_EQ(Await(std::move(waitingOnes[n])).body, "waiting " + std::to_string(n));
  }
  EXPECT_THAT(ErrorsLogged(site), IsEmpty());
  EXPECT_THAT(site.IpcFiles(), IsEmpty());
}

}  // namespace
}  // namespace test
