/*
 * Checks that an answer to a request ends exactly once, however it is passed on, and that a job
 * slot stays taken until its last holder lets go. The fixture plays the server: its block leads
 * back to it through ConnID, and the calls it records show what an answer has sent. An Answer
 * joins a taken job with that block, and can be moved, parked under a request number or ended. The
 * last test runs these steps from four threads and counts the ends instead.
 */
#include "vlrun/Answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "vlrun/vlRunnerJob.h"

namespace vlrun {
namespace {

using platform::isapi::HseRequest;
using platform::isapi::HseStatus;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr HseRequest kResponse = HseRequest::SendResponseHeaderEx;
constexpr HseRequest kEnd = HseRequest::DoneWithSession;

// A job, and a server that notes what it is asked to do.
class Answering : public testing::Test {
 protected:
  Answering() {
    // ConnID comes back as the callback's first argument, which is how a lambda without captures
    // finds this fixture's calls.
    block.ConnID = this;
    block.ServerSupportFunction = [](void* self, HseRequest request, void*, uint32_t*, uint32_t*) {
      static_cast<Answering*>(self)->calls.push_back(request);
      return platform::isapi::kTrue;
    };
  }

  Answer NewAnswer(int32_t refNo = 1) { return {job.TryTake(refNo), block}; }

  std::vector<HseRequest> calls;
  ControlBlock block{};
  TvlRunnerJob job;
};

TEST_F(Answering, AForgottenRequestGetsAResponseAndEndsOnce) {
  {
    Answer first = NewAnswer();
    const Answer second = std::move(first);
    // The moved-from answer must neither respond nor end; only second may, at the closing brace.
    EXPECT_EQ(first.EndByReturning(), HseStatus::Pending);
    EXPECT_THAT(calls, IsEmpty());
  }
  EXPECT_THAT(calls, ElementsAre(kResponse, kEnd));
}

TEST_F(Answering, AllowsOneResponseUnlessThatIsRefused) {
  Answer answer = NewAnswer();
  answer.BeforeWriteBack();
  EXPECT_THROW(answer.BeforeWriteBack(), platform::EAssertionFailed);
  answer.Refused();
  answer.BeforeWriteBack();
  EXPECT_EQ(answer.EndByReturning(), HseStatus::Success);
  // Returning a status has already ended the request, so End may not add a DoneWithSession call.
  answer.End();
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(Answering, TheSlotIsFreeOnlyWhenItsLastHolderHasGone) {
  JobRef worker = job.TryTake(1);
  worker->fAppID = u"demo";
  Answer(worker, block).End();
  EXPECT_EQ(job.TryTake(1001), nullptr);
  EXPECT_EQ(worker->fAppID, u"demo");

  worker.reset();
  worker = job.TryTake(1001);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->fAppID, u"");
}

TEST_F(Answering, TheWaitingRoomKeepsAnAnswerFromOtherRequestsAndUntilItsTime) {
  job.waiting.Park(NewAnswer(7), 7);
  EXPECT_FALSE(job.waiting.Take(1007));
  EXPECT_FALSE(job.waiting.TakeIfWaitedFor(600'000));
  EXPECT_THAT(calls, IsEmpty());
  EXPECT_TRUE(job.waiting.Take(7));
  EXPECT_FALSE(job.waiting.TakeIfWaitedFor(0));
}

TEST_F(Answering, RacingThreadsTakeEachSlotAndEachAnswerOnce) {
  std::atomic<int32_t> lastRefNo = 0;
  const auto race = [&] {
    size_t requests = 0;
    while (lastRefNo < 20'000) {
      const int32_t refNo = ++lastRefNo;
      if (const JobRef taken = job.TryTake(refNo)) {
        ++requests;
        job.waiting.Park({taken, block}, refNo);
        // Another thread may already have taken the parked answer as overdue. Otherwise the
        // temporary returned here ends it at once, so there is one end per request either way.
        job.waiting.Take(refNo);
      } else if (Answer overdue = job.waiting.TakeIfWaitedFor(0)) {
        overdue.End();
      }
    }
    return requests;
  };
  std::atomic<size_t> ends = 0;
  // Several threads would race on the calls vector, so the callback counts in an atomic instead.
  block.ConnID = &ends;
  block.ServerSupportFunction = [](void* count, HseRequest request, void*, uint32_t*, uint32_t*) {
    if (request == kEnd) ++*static_cast<std::atomic<size_t>*>(count);
    return platform::isapi::kTrue;
  };

  std::future<size_t> threads[4];
  for (auto& thread : threads) thread = std::async(std::launch::async, race);
  size_t requests = 0;
  for (auto& thread : threads) requests += thread.get();
  EXPECT_EQ(ends, requests);
  EXPECT_FALSE(job.FJobInUse);
}

}  // namespace
}  // namespace vlrun
