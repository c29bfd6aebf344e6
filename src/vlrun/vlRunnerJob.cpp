#include "vlrun/vlRunnerJob.h"

#include <utility>

#include "Brask/ucTime.h"

namespace vlrun {

JobRef TvlRunnerJob::TryTake(int32_t refNo) {
  if (FJobInUse.exchange(true)) return nullptr;
  hseJobRefNo = refNo;
  takenAtTick = brask::GetTickCountMS();
  return {this, [](TvlRunnerJob* job) { job->ClearJob(); }};
}

void TvlRunnerJob::ClearJob() {
  // A plain assignment would leave the strings their buffers.
  std::exchange(static_cast<JobRequest&>(*this), {});
  hseJobRefNo = 0;
  Preta = WriteBackState::Clear;
  FJobInUse = false;
}

}  // namespace vlrun
