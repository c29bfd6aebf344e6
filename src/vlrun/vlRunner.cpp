// The runner's construction, its settings and its job table.
#include "vlrun/vlRunner.h"

#include <bitset>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucSystem.h"
#include "Brask/ucTime.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "services/vlcfg_Runner.h"
#include "services/vlxpUtilsFiles.h"
#include "services/webSysMsg.h"
#include "vlrun/runUtil.h"

namespace vlrun {
namespace {

using services::TvlSituationAbbrev;
using services::TvlSituationDetailsRec;

constexpr int32_t kSlotsPerOrdinal = 32;

// A request that finds every slot busy is refused. Where the numbers go from 999,999 back to 3, the
// slots 0 to 2 come up again only after all the others, so up to twice as many numbers may pass
// before each slot has been tried; other requests that take numbers meanwhile make it more.
constexpr size_t kMostRefNosTried = 2 * kJobCount;

// Under load the answer port makes a pass for every reply; the table is not walked as often.
constexpr uint32_t kOverdueCheckMS = 500;

// How often this process has started the library at this address before. The count is kept in the
// environment, since nothing of our own outlives an unloading.
uint32_t CountEarlierLoads() {
  const std::u16string name = platform::Concat(u"VelmorRunnerLoads_", brask::GetCurrentPID(), u'_',
                                               platform::ModuleHandle());
  const int32_t earlier = platform::ParseInt(platform::EnvironmentValue(name)).value_or(0);
  platform::SetEnvironmentValue(name, platform::Concat(earlier + 1));
  return earlier;
}

// A library that is loaded anew has the same process, slot, request numbers and, as a rule, the
// same addresses. Only the key keeps a late reply to the earlier load from answering another's
// request.
int32_t ModuleKey() {
  if (!platform::ModuleIsLibrary()) return 0;
  return static_cast<int32_t>(platform::ModuleHandle() + CountEarlierLoads());
}

std::u16string BusySlotLine(const TvlRunnerJob& job, int32_t refNo) {
  return platform::Format(u"%s: E9010. RefNo=%d InUse=%d Preta=%d AskAtSecondsAgo=%d", u"AllocJob",
                          refNo, 1, static_cast<int32_t>(job.Preta.load()),
                          brask::TicksSince(job.takenAtTick) / 1000);
}

}  // namespace

TVelmorRunner::TVelmorRunner(std::u16string_view className, std::u16string_view httpServerID,
                             std::u16string_view runnerID, int32_t runnerOrdinal)
    : fClassName(className),
      fHttpServerID(httpServerID),
      fRunnerID(runnerID),
      FRunnerPID(static_cast<int32_t>(brask::GetCurrentPID())),
      fInstanceKey(ModuleKey()),
      fSlotNo(ClaimRunnerSlot(runnerOrdinal)) {
  brask::LogInfo(u"zero ifdef LOGUpload");
  brask::LogInfo(u"zero ifdef LOGExpandVars");
  brask::LogInfo(u"zero ifdef LOGCookie");
  ReadCentralSettings();
  try {
    services::ErrorLogFolderReset(fRunnerID);
  } catch (const std::exception& error) {
    brask::LogMethodException(fClassName, u"CreateEx", error);
  }
}

void TVelmorRunner::ReadCentralSettings() {
  fTimeOutSec = services::GetRunnerTimeoutSec();
  SetSessionsFolder(ReadSessionFolder());
}

int32_t TVelmorRunner::ClaimRunnerSlot(int32_t runnerOrdinal) {
  fClaim = services::ClaimAppRoleInstance(platform::Format(u"VelmorRunner%dZZ", runnerOrdinal));
  if (fClaim.instance == services::kNoInstance) return kNoRunnerSlot;
  return (runnerOrdinal - 1) * kSlotsPerOrdinal + fClaim.instance;
}

std::u16string TVelmorRunner::RCfgForcesThisAppID() const {
  const std::lock_guard lock(FRunProtRW);
  return FRunProtRCfgForcesThisAppID;
}

std::u16string TVelmorRunner::SessionsFolder() const {
  const std::lock_guard lock(FRunProtRW);
  return fRunProtSessionsFolder;
}

void TVelmorRunner::SetSessionsFolder(std::u16string folder) {
  const std::lock_guard lock(FRunProtRW);
  fRunProtSessionsFolder = std::move(folder);
}

std::u16string TVelmorRunner::ServerSoftware() const {
  const std::lock_guard lock(FRunProtRW);
  return fRunProtServerSoftWare;
}

void TVelmorRunner::SetServerSoftware(std::u16string software) {
  const std::lock_guard lock(FRunProtRW);
  fRunProtServerSoftWare = std::move(software);
}

JobRef TVelmorRunner::AllocJob(const std::function<int32_t()>& nextRefNo) {
  std::bitset<kJobCount> busySlots;
  int32_t refNo = 0;
  for (size_t tried = 0; tried < kMostRefNosTried && !busySlots.all(); ++tried) {
    refNo = nextRefNo();
    if (refNo < 0) {
      brask::LogProgrammerError(u"AllocJob: idx out of bounds");
      return nullptr;
    }
    if (JobRef taken = TakeSlot(refNo)) return taken;
    busySlots.set(static_cast<size_t>(refNo) % kJobCount);
  }
  brask::LogError(BusySlotLine(FRunProtJobList[static_cast<size_t>(refNo) % kJobCount], refNo));
  return nullptr;
}

JobRef TVelmorRunner::TakeSlot(int32_t refNo) {
  TvlRunnerJob& job = FRunProtJobList[static_cast<size_t>(refNo) % kJobCount];
  if (JobRef taken = job.TryTake(refNo)) return taken;
  Answer overdue = job.waiting.TakeIfWaitedFor(TimeoutMS());
  if (!overdue) return nullptr;
  brask::LogWarning(BusySlotLine(job, refNo));
  WriteSituationPage(overdue, TimeoutDetails());
  return job.TryTake(refNo);
}

TvlRunnerJob* TVelmorRunner::JobAt(uint64_t address) {
  const uint64_t offset = address - reinterpret_cast<uintptr_t>(FRunProtJobList.data());
  if (offset >= sizeof(FRunProtJobList) || offset % sizeof(TvlRunnerJob) != 0) return nullptr;
  return &FRunProtJobList[offset / sizeof(TvlRunnerJob)];
}

std::u16string TVelmorRunner::JobFileBase(const TvlRunnerJob& job) {
  const services::TvlipcNewRec& request = job.scheduleInput;
  return services::IPCFileBaseName(request.ReplyToRPID, request.RunnerKey, request.RunnerSlot,
                                   job.hseJobRefNo);
}

TvlSituationDetailsRec TVelmorRunner::TimeoutDetails() const {
  return {.SitAbbrev = TvlSituationAbbrev::vlsitRequestTimeout, .TimeOutSec = fTimeOutSec};
}

void TVelmorRunner::AnswerWaitingRequests(int64_t waitedMS,
                                          const std::function<void(Answer&)>& respond) {
  for (TvlRunnerJob& job : FRunProtJobList) {
    if (!job.FJobInUse) continue;
    if (Answer answer = job.waiting.TakeIfWaitedFor(waitedMS)) respond(answer);
  }
}

void TVelmorRunner::AnswerOverdueRequests() {
  if (brask::TicksSince(fLastOverdueTick) < kOverdueCheckMS) return;
  fLastOverdueTick = brask::GetTickCountMS();
  AnswerWaitingRequests(TimeoutMS(),
                        [this](Answer& answer) { WriteSituationPage(answer, TimeoutDetails()); });
}

}  // namespace vlrun
