#include "vlrun/vlRunnerJob.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucTime.h"
#include "platform/Format.h"

namespace vlrun {
namespace {

int32_t RefNoOf(uint64_t entry) { return static_cast<int32_t>(entry & 0xFFFF'FFFF); }

}  // namespace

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
  const uint32_t count = ++fOwedCount;
  const uint64_t owing = uint64_t{count} << 32 | static_cast<uint32_t>(refNo);
  const auto age = [count](uint64_t entry) { return count - static_cast<uint32_t>(entry >> 32); };
  for (;;) {
    std::atomic<uint64_t>* oldest = nullptr;
    uint64_t oldestEntry = 0;
    for (std::atomic<uint64_t>& entry : fEntries) {
      uint64_t seen = entry;
      // Only Owe fills an entry, so a free one stays free until then.
      if (seen == 0 && entry.compare_exchange_strong(seen, owing)) return 0;
      if (oldest == nullptr || age(seen) > age(oldestEntry)) {
        oldest = &entry;
        oldestEntry = seen;
      }
    }
    // Its reply may have come meanwhile, which leaves that entry free.
    if (oldest->compare_exchange_strong(oldestEntry, owing)) return RefNoOf(oldestEntry);
  }
}

bool OwedRefNos::Settle(int32_t refNo) {
  for (std::atomic<uint64_t>& entry : fEntries) {
    uint64_t seen = entry;
    if (seen != 0 && RefNoOf(seen) == refNo && entry.compare_exchange_strong(seen, 0)) return true;
  }
  return false;
}

bool OwedRefNos::Holds(int32_t refNo) const {
  for (const std::atomic<uint64_t>& entry : fEntries) {
    const uint64_t seen = entry;
    if (seen != 0 && RefNoOf(seen) == refNo) return true;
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
  if (fHandedOff && fRepliedRefNo.exchange(0) != refNo) {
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
