#include "vlrun/isapi/RequestDriver.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucTime.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Waits.h"
#include "vlrun/vlVersion.h"

namespace vlrun::isapi {
namespace {

using namespace std::chrono_literals;
using platform::Concat;
using platform::isapi::HseStatus;

// At the start gate the first few requests wait a little longer than the later ones.
constexpr int32_t kLastEarlyRefNo = 16;
constexpr auto kStartUpTime = 4000ms;
constexpr auto kEarlyGateWait = 50ms;
constexpr auto kLateGateWait = 25ms;

constexpr uint32_t kLogRollMS = 600'000;

// The numbers appear in the log.
enum class Phase {
  NoRunner = 0,
  Gate = 2,
  Update = 4,
  Paperwork = 5,
  HandOff = 6,
  HubInfo = 7,
};

// How far a request has come. DebugCode counts the steps within the phase, for the log alone.
struct Progress {
  Phase phase = Phase::NoRunner;
  int32_t DebugCode = 10;
};

void LogFailure(Progress progress, int32_t refNo) {
  brask::LogError(Concat(kVersionText, u" HttpExtensionProc: Error @",
                         static_cast<int>(progress.phase), u"; DebugCode=", progress.DebugCode,
                         u"; RefNo=", refNo, u" built ", kBuildDate, u' '));
}

void LogEECode(Phase phase) {
  const int code = phase == Phase::Gate ? 3 : phase == Phase::Update ? 5 : static_cast<int>(phase);
  brask::LogError(platform::Format(u"Exception EECode=%d", code));
}

}  // namespace

// One request with a job, on the server's thread. It holds the job to the end, also when another
// thread has long answered.
class RequestDriver::Call {
 public:
  Call(RequestDriver& driver, JobRef job, ControlBlock& block)
      : fDriver(driver), fRunner(driver.ISAPIRunner), fJob(std::move(job)), fAnswer(fJob, block) {
    fJob->ISAPIBlock = &block;
  }

  HseStatus Run() noexcept {
    try {
      if (!TryPhases()) HandleError();
    } catch (...) {
      // Not even the error could be sent; the Answer still ends the request, with 500.
      TakeAnswerBack();
    }
    return fAnswer.EndByReturning();
  }

 private:
  bool TryPhases() {
    try {
      return RunPhases();
    } catch (const std::exception& error) {
      LogEECode(fProgress.phase);
      brask::LogMethodException({}, u"HttpExtensionProc", error);
      return false;
    }
  }

  bool RunPhases() {
    if (!PassGate()) return false;
    RollLogWhenDue();

    fProgress = {Phase::Update, 44};
    if (!fRunner.Task_HttpExtension_04_Update(fInChargeOfSetUp)) return false;

    fProgress = {Phase::Paperwork, 52};
    if (!fRunner.Task_HttpExtension_05_JobPaperwork(fAnswer)) return false;
    if (!fAnswer.IsOpen()) return true;

    fProgress = {Phase::HandOff, 64};
    fRunner.Task_HttpExtension_06_SendToBrontle(fAnswer);
    if (fJob->waiting.IsEmpty()) return true;

    fProgress = {Phase::HubInfo, 72};
    fRunner.Task_HttpExtension_07_PossibleHubInfo(*fJob);
    return true;
  }

  // Only the request that does the set-up may pass before that is complete.
  bool PassGate() {
    fInChargeOfSetUp = fRefNo == 1 || (!fRunner.IsSetUpComplete() && fRunner.TakeOverSetUp());
    if (fInChargeOfSetUp) return true;
    if (fRefNo <= kLastEarlyRefNo) {
      if (std::chrono::steady_clock::now() - fDriver.ExtensionStartTime < kStartUpTime) {
        platform::SleepFor(kEarlyGateWait);
      }
      fProgress.DebugCode = 16;
    } else if (!fRunner.IsSetUpComplete()) {
      platform::SleepFor(kLateGateWait);
    }
    return fRunner.IsSetUpComplete();
  }

  void RollLogWhenDue() {
    if (brask::TicksSince(fDriver.LastLogRollTick) <= kLogRollMS) return;
    fDriver.LastLogRollTick = brask::GetTickCountMS();
    brask::RollLogFileName();
  }

  void TakeAnswerBack() {
    if (!fAnswer) fAnswer = fJob->waiting.Take(fRefNo);
  }

  void HandleError() {
    LogFailure(fProgress, fRefNo);
    TakeAnswerBack();
    if (!fAnswer.IsOpen()) return;
    switch (fProgress.phase) {
      case Phase::Paperwork: return SendStartingOrBusy(fAnswer, Unavailable::Busy);
      case Phase::HandOff:
        return fRunner.WriteSituationPage(
            fAnswer, {.SitAbbrev = services::TvlSituationAbbrev::vlsitHubNotFound});
      case Phase::HubInfo: return fRunner.WriteSituationPage(fAnswer, fRunner.TimeoutDetails());
      default: return SendStartingOrBusy(fAnswer, Unavailable::Starting);
    }
  }

  RequestDriver& fDriver;
  TVelmorRunnerISAPI& fRunner;
  const JobRef fJob;
  const int32_t fRefNo = fJob->hseJobRefNo;
  Answer fAnswer;
  Progress fProgress{Phase::Gate, 12};
  bool fInChargeOfSetUp = false;
};

RequestDriver::RequestDriver(std::u16string_view runnerID, int32_t runnerOrdinal,
                             std::chrono::steady_clock::time_point startTime)
    : ISAPIRunner(runnerID, runnerOrdinal), ExtensionStartTime(startTime) {}

HseStatus RequestDriver::Serve(ControlBlock& block) {
  // First of all: even taking a slot may write a page, and anything may open the log file.
  platform::RevertToProcessIdentity();
  // The runner has logged why it has no slot, and the server answers with 500.
  JobRef job = ISAPIRunner.AllocJob(fRequestCounter);
  if (!job) return HseStatus::Error;
  return Call(*this, std::move(job), block).Run();
}

HseStatus RequestDriver::Refuse() {
  brask::LogProgrammerError(u"nil ISAPI runner");
  LogFailure({}, 0);
  // Leaves the answer to the server.
  brask::LogError(u"HttpExtensionProc: final Result=HSE_STATUS_ERROR for RefNo 0");
  return HseStatus::Error;
}

}  // namespace vlrun::isapi
