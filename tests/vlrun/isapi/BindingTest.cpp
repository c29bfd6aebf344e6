// What the built library cannot be made to do, or only by a million requests.
#include <gmock/gmock.h>

#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "services/vlxpUtilsFiles.h"
#include "support/Neighbours.h"
#include "vlrun/RunUtilFixture.h"
#include "vlrun/isapi/RequestDriver.h"

namespace vlrun::isapi {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

using JobTable = test::RunUtilFixture;

constexpr int32_t kLast = RequestCounter::kLastRefNo;

// Sets the counter as though `last` had been handed out just now.
void SetLast(RequestCounter& counter, int32_t last) {
  for (int32_t now = counter.Last(); !counter.Advance(now, last);) continue;
}

TEST_F(JobTable, ManyThreadsTakeNoNumberTwiceAlsoWhereTheNumbersWrap) {
  constexpr int32_t kEach = 10'000;
  TVelmorRunnerISAPI runner(u"main", 2);
  const test::LogCapture log;
  brask::SetLogVerbosity({brask::TLogCategory::lcWarning});
  RequestCounter counter;
  SetLast(counter, kLast - 2 * kEach);

  std::vector<int32_t> taken(4 * kEach);
  std::vector<std::future<void>> threads;
  for (auto first = taken.begin(); first != taken.end(); first += kEach) {
    threads.push_back(std::async(std::launch::async, [&runner, &counter, first] {
      std::generate_n(first, kEach, [&] {
        const JobRef job = runner.AllocJob(counter);
        return job ? job->hseJobRefNo.load() : 0;
      });
    }));
  }
  threads.clear();

  std::ranges::sort(taken);
  EXPECT_EQ(std::ranges::adjacent_find(taken), taken.end());
  EXPECT_GE(taken.front(), RequestCounter::kRefNoAfterWrap);
  EXPECT_LT(taken.front(), 2 * kEach);
  EXPECT_EQ(taken.back(), kLast);
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING W3011"));
}

// After 999,999 come 3, 4 and so on, so the slots 0 to 2 come up again only after all the others.
TEST_F(JobTable, ARequestFindsTheFreeSlotAlsoWhereTheNumbersWrapAndARefusalSpendsNoNumber) {
  TVelmorRunnerISAPI runner(u"main", 2);
  const test::LogCapture log;
  brask::SetLogVerbosity({brask::TLogCategory::lcWarning, brask::TLogCategory::lcError});
  RequestCounter counter;
  std::vector<JobRef> held;
  for (size_t refNo = 1; refNo <= kJobCount; ++refNo) held.push_back(runner.AllocJob(counter));
  held.back().reset();
  SetLast(counter, 999'000);

  const JobRef found = runner.AllocJob(counter);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->hseJobRefNo, 1000);
  EXPECT_EQ(runner.AllocJob(counter), nullptr);
  EXPECT_EQ(runner.AllocJob(counter), nullptr);
  held[5].reset();
  const JobRef next = runner.AllocJob(counter);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->hseJobRefNo, 1006);
  const std::string refused = "ERROR AllocJob: E9010. RefNo=1001 InUse=1 Preta=0 AskAtSecondsAgo=0";
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING W3011", refused, refused));
}

// Takes the first free number after `after`, for a request that goes to an application or not.
JobRef TakeAfter(TVelmorRunnerISAPI& runner, RequestCounter& counter, int32_t after,
                 bool handedToApp) {
  SetLast(counter, after);
  JobRef job = runner.AllocJob(counter);
  if (job) job->fHandedOff = handedToApp;
  return job;
}

// A request that went to an application and ended without a reply owes its number.
TEST_F(JobTable, AnOwedNumberIsPassedOverUntilItsReplyHasCome) {
  TVelmorRunnerISAPI runner(u"main", 2);
  RequestCounter counter;
  const auto take = [&](int32_t after, bool handedToApp) {
    return TakeAfter(runner, counter, after, handedToApp);
  };

  TvlRunnerJob& owing = *take(4, true);  // 5, which ends without its reply
  EXPECT_EQ(owing.TryTake(5), nullptr);  // as where the numbers came round while it was found
  EXPECT_EQ(take(4, false)->hseJobRefNo, 6);
  EXPECT_EQ(take(999'004, false)->hseJobRefNo, 999'005);  // the slot serves other numbers
  EXPECT_TRUE(owing.ReplyCame(5));
  EXPECT_FALSE(owing.ReplyCame(5));
  EXPECT_EQ(take(4, false)->hseJobRefNo, 5);

  {
    const JobRef answered = take(6, true);  // 7, whose reply comes before its request ends
    EXPECT_FALSE(answered->ReplyCame(7));
  }
  EXPECT_EQ(take(6, true)->hseJobRefNo, 7);
  EXPECT_EQ(take(6, false)->hseJobRefNo, 8);
}

// A late reply comes while another request holds its slot: it neither makes that request's number
// owed nor excuses a later request of its own number.
TEST_F(JobTable, ALateReplyChangesNothingForTheOtherRequestsOfItsSlot) {
  TVelmorRunnerISAPI runner(u"main", 2);
  RequestCounter counter;
  const auto take = [&](int32_t after, bool handedToApp) {
    return TakeAfter(runner, counter, after, handedToApp);
  };

  take(4, true);  // 5 is owed
  {
    const JobRef answered = take(1004, true);  // 1005, whose reply comes
    EXPECT_FALSE(answered->ReplyCame(1005));
    EXPECT_TRUE(answered->ReplyCame(5));
  }
  EXPECT_EQ(take(1004, false)->hseJobRefNo, 1005);

  take(6, true);  // 7 is owed
  EXPECT_TRUE(take(1006, false)->ReplyCame(7));
  take(6, true);  // 7 again, which ends without its reply
  EXPECT_EQ(take(6, false)->hseJobRefNo, 8);
}

TEST_F(JobTable, ASlotThatOwesAsManyAsItKeepsForgetsTheOneOwedLongest) {
  constexpr int32_t kMost = OwedRefNos::kMostOwed;
  TVelmorRunnerISAPI runner(u"main", 2);
  const test::LogCapture log;
  brask::SetLogVerbosity({brask::TLogCategory::lcWarning});
  RequestCounter counter;
  const auto owe = [&](int32_t refNo) -> TvlRunnerJob& {
    return *TakeAfter(runner, counter, refNo - 1, true);
  };

  TvlRunnerJob& slot = owe(5);
  for (int32_t n = 1; n < kMost; ++n) owe(5 + n * 1000);
  EXPECT_TRUE(slot.ReplyCame(1005));  // one of the middle ones comes
  for (int32_t n = kMost; n < kMost + 3; ++n) owe(5 + n * 1000);

  const auto forgotten = [](int32_t refNo) {
    return platform::Utf8(
        platform::Format(u"WARNING ClearJob: the reply to RefNo=%d is awaited no longer", refNo));
  };
  EXPECT_THAT(log.Messages(), ElementsAre(forgotten(5), forgotten(2005)));
  EXPECT_EQ(TakeAfter(runner, counter, 2004, false)->hseJobRefNo, 2005);
  EXPECT_EQ(TakeAfter(runner, counter, (kMost + 1) * 1000 + 4, false)->hseJobRefNo,
            (kMost + 1) * 1000 + 6);
}

// Each reply comes on another thread just as its request ends, or just after, as a late reply does;
// whatever the order, no number stays owed.
TEST_F(JobTable, AReplyAtTheEndOfItsRequestLeavesNothingOwed) {
  constexpr int32_t kRequests = 100'000;
  TVelmorRunnerISAPI runner(u"main", 2);
  const test::LogCapture log;
  brask::SetLogVerbosity({brask::TLogCategory::lcWarning});
  RequestCounter counter;
  std::atomic<TvlRunnerJob*> ending = nullptr;
  std::atomic<int32_t> replied = 0;

  auto replies = std::async(std::launch::async, [&] {
    for (int32_t n = 1; n <= kRequests; ++n) {
      TvlRunnerJob* job = nullptr;
      while ((job = ending.exchange(nullptr)) == nullptr) std::this_thread::yield();
      job->ReplyCame(n);
      replied = n;
    }
  });
  for (int32_t n = 1; n <= kRequests; ++n) {
    JobRef job = TakeAfter(runner, counter, n - 1, true);
    ASSERT_EQ(job->hseJobRefNo, n);
    ending = job.get();
    job.reset();
    while (replied != n) std::this_thread::yield();
  }
  replies.get();

  for (int32_t n = 1; n <= kRequests; ++n) {
    SetLast(counter, n - 1);
    ASSERT_EQ(runner.AllocJob(counter)->hseJobRefNo, n);
  }
  EXPECT_THAT(log.Messages(), testing::IsEmpty());
}

// A hub command of the runner `runner`, with its answer file named.
std::u16string MakeHubCommand(const TVelmorRunnerISAPI& runner, TvlRunnerJob& job) {
  job.fAppID = u"h";
  services::TvlipcNewRec& request = job.scheduleInput;
  request.WorkAppIDNum = kHubAppIDNum;
  request.ReplyToRPID = static_cast<uint32_t>(runner.RunnerPID());
  request.RunnerKey = runner.InstanceKey();
  request.RunnerSlot = runner.RSlotNo();
  request.RefNo = job.hseJobRefNo;
  return platform::Concat(services::IPCFileBaseName(request.ReplyToRPID, request.RunnerKey,
                                                    request.RunnerSlot, job.hseJobRefNo),
                          services::kContentExtension);
}

ControlBlock AcceptingBlock() {
  ControlBlock block{};
  block.ServerSupportFunction = [](void*, platform::isapi::HseRequest, void*, uint32_t*,
                                   uint32_t*) { return platform::isapi::kTrue; };
  return block;
}

// As a change of hub does, which answers every request that waits.
TEST_F(JobTable, AHubCommandAnsweredDuringItsWaitLeavesNoAnswerFile) {
  TVelmorRunnerISAPI runner(u"main", 2);
  RequestCounter counter;
  const JobRef job = runner.AllocJob(counter);
  const std::u16string answerFile = MakeHubCommand(runner, *job);
  platform::CreateFolders(platform::FolderOf(answerFile));
  brask::WriteStringToFileUTF8(answerFile, "<p>the hub's answer</p>", /*withBOM=*/false);

  ControlBlock block = AcceptingBlock();
  job->waiting.Park(Answer(job, block), job->hseJobRefNo);
  job->waiting.Take(job->hseJobRefNo).End();
  runner.Task_HttpExtension_07_PossibleHubInfo(*job);
  EXPECT_FALSE(platform::FileExists(answerFile));
}

// The hub answers a command with its file alone, which may come after the wait, so a command whose
// file has not come owes its number.
TEST_F(JobTable, AHubCommandOwesItsNumberUnlessItsAnswerFileCame) {
  const test::Hub hub({.ignoresCommands = true});
  TVelmorRunnerISAPI runner(u"main", 2);
  runner.DoUpdate();
  RequestCounter counter;
  ControlBlock block = AcceptingBlock();
  const auto command = [&](bool answered) {
    const JobRef job = runner.AllocJob(counter);
    const std::u16string answerFile = MakeHubCommand(runner, *job);
    Answer answer(job, block);
    runner.Task_HttpExtension_06_SendToBrontle(answer);
    if (answered) brask::WriteStringToFileUTF8(answerFile, "<p>answer</p>", /*withBOM=*/false);
    // Answered meanwhile, so that no page need be sent.
    job->waiting.Take(job->hseJobRefNo).End();
    runner.Task_HttpExtension_07_PossibleHubInfo(*job);
    return job->hseJobRefNo.load();
  };

  const int32_t answered = command(true);
  const int32_t unanswered = command(false);
  SetLast(counter, answered - 1);
  EXPECT_EQ(runner.AllocJob(counter)->hseJobRefNo, answered);
  SetLast(counter, unanswered - 1);
  EXPECT_EQ(runner.AllocJob(counter)->hseJobRefNo, unanswered + 1);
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
