// What the built library cannot be made to do, or only by a million requests.
#include <gmock/gmock.h>

#include <future>
#include <numeric>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"
#include "support/Neighbours.h"
#include "vlrun/RunUtilFixture.h"
#include "vlrun/isapi/RequestDriver.h"

namespace vlrun::isapi {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

TEST(RequestCounter, WrapsToThreeAndGivesNoNumberTwice) {
  constexpr int32_t kLast = 999'999;
  constexpr int32_t kEach = 10'000;
  const test::LogCapture log;
  brask::SetLogVerbosity({brask::TLogCategory::lcWarning});
  RequestCounter counter;
  for (int32_t refNo = 1; refNo <= kLast - 2 * kEach; ++refNo) {
    if (counter.NextRefNo() != refNo) FAIL() << refNo;
  }

  std::vector<int32_t> taken(4 * kEach);
  std::vector<std::future<void>> threads;
  for (auto first = taken.begin(); first != taken.end(); first += kEach) {
    threads.push_back(std::async(std::launch::async, [&counter, first] {
      std::generate_n(first, kEach, [&] { return counter.NextRefNo(); });
    }));
  }
  threads.clear();

  std::vector<int32_t> expected(4 * kEach);
  std::iota(expected.begin(), expected.begin() + 2 * kEach, 3);
  std::iota(expected.begin() + 2 * kEach, expected.end(), kLast - 2 * kEach + 1);
  std::ranges::sort(taken);
  EXPECT_TRUE(taken == expected);
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING W3011"));
}

using JobTable = test::RunUtilFixture;

// After 999,999 come 3, 4 and so on, so the slots 0 to 2 come up again only after all the others.
TEST_F(JobTable, ARequestFindsTheFreeSlotAlsoWhereTheNumbersWrap) {
  TVelmorRunnerISAPI runner(u"main", 2);
  const test::LogCapture log;
  brask::SetLogVerbosity({brask::TLogCategory::lcWarning, brask::TLogCategory::lcError});
  RequestCounter counter;
  const auto next = [&] { return counter.NextRefNo(); };
  std::vector<JobRef> held;
  for (size_t refNo = 1; refNo <= kJobCount; ++refNo) held.push_back(runner.AllocJob(next));
  held.back().reset();
  while (counter.NextRefNo() != 999'000) continue;

  const JobRef found = runner.AllocJob(next);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->hseJobRefNo, 1000);
  EXPECT_EQ(runner.AllocJob(next), nullptr);
  EXPECT_THAT(log.Messages(),
              ElementsAre("WARNING W3011",
                          "ERROR AllocJob: E9010. RefNo=2000 InUse=1 Preta=0 AskAtSecondsAgo=0"));
}

TEST(RemoveContentLength, TakesOutTheFirstSuchLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"A: 1\r\nContent-Length: 3\r\nB: 2\r\n\r\n", "A: 1\r\nB: 2\r\n\r\n"},
      {"A: 1\r\nContent-Length: 3", "A: 1\r\n"},
      {"content-length: 3\r\n\r\n", "content-length: 3\r\n\r\n"},
  };
  for (const auto& [prologue, kept] : cases) EXPECT_EQ(RemoveContentLength(prologue), kept);
}

using Handshake = test::RunUtilFixture;

TEST_F(Handshake, QuitReachesAHubThatIsKnown) {
  test::Hub hub;
  TVelmorRunnerISAPI runner(u"main", 2);
  runner.HandshakeQuit();
  runner.DoUpdate();
  runner.HandshakeQuit();

  const std::string rest = "^ " + std::to_string(platform::CurrentProcessId()) + "^ 33^ 0^ Y^ ";
  EXPECT_THAT(hub.Lines(), ElementsAre(StartsWith("HANDSHAKE^ R^ HELO^ "),
                                       AllOf(StartsWith("HANDSHAKE^ R^ QUIT^ ^ vlrun_isapi_test"),
                                             testing::EndsWith(rest))));
}

}  // namespace
}  // namespace vlrun::isapi
