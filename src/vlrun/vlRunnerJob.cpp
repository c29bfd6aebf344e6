#include "vlrun/vlRunnerJob.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucTime.h"
#include "platform/Format.h"

namespace vlrun {

JobRef TvlRunnerJob::TryTake(int32_t refNo) {
  if (FJobInUse.exchange(true)) return nullptr;
  // The slot may have come to owe the number since it was found free, where the numbers went round
  // meanwhile.
  if (owed.Holds(refNo)) {
    FJobInUse = false;
    return nullptr;
  }
  hseJobRefNo = refNo;
  takenAtTick = brask::GetTickCountMS();
  return {this, [](TvlRunnerJob* job) { job->ClearJob(); }};
}

int32_t OwedRefNos::Owe(int32_t refNo) {
  for (std::atomic<int32_t>& entry : fRefNos) {
    int32_t free = 0;
    if (entry.compare_exchange_strong(free, refNo)) return 0;
  }
  return fRefNos[fNextForgotten++ % kMostOwed].exchange(refNo);
}

bool OwedRefNos::Settle(int32_t refNo) {
  for (std::atomic<int32_t>& entry : fRefNos) {
    int32_t owed = refNo;
    if (entry.compare_exchange_strong(owed, 0)) return true;
  }
  return false;
}

bool OwedRefNos::Holds(int32_t refNo) const {
  for (const std::atomic<int32_t>& entry : fRefNos) {
    if (entry == refNo) return true;
  }
  return false;
}

bool TvlRunnerJob::ReplyCame(int32_t refNo) {
  // A late reply to an earlier number must neither hide that the slot's request had none nor stand
  // in for its reply.
  if (hseJobRefNo == refNo) fRepliedRefNo = refNo;
  return owed.Settle(refNo);
}

void TvlRunnerJob::ClearJob() {
  const int32_t refNo = hseJobRefNo;
  // A reply that comes while the number is being owed finds it owed, or is seen here after.
  if (fHandedToApp && fRepliedRefNo.exchange(0) != refNo) {
    if (const int32_t forgotten = owed.Owe(refNo)) {
      brask::LogWarning(
          platform::Format(u"ClearJob: the reply to RefNo=%d is awaited no longer", forgotten));
    }
    if (fRepliedRefNo.exchange(0) == refNo) owed.Settle(refNo);
  }
  // A plain assignment would leave the strings their buffers.
  std::exchange(static_cast<JobRequest&>(*this), {});
  hseJobRefNo = 0;
  Preta = WriteBackState::Clear;
  FJobInUse = false;
}

}  // namespace vlrun
