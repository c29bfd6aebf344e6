// The job table: a request passes over the slots of slow ones, and only a full table turns it away.
#include <numeric>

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
  // The waiting ones have 2 to 1001; this one found every slot busy.
  EXPECT_THAT(ErrorsLogged(site),
              ElementsAre(StartsWith("ERROR AllocJob: E9010. RefNo=2001 InUse=1 Preta=0 "
                                     "AskAtSecondsAgo=")));
}

}  // namespace
}  // namespace test
