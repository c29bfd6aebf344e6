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
// before each slot has been tried.
constexpr size_t kMostRefNosTried = 2 * kJobCount;

// A number is lost when another request took its slot between the look and the take, which only
// a request that waited that long after taking its own number can do, or when the slot came to owe
// it meanwhile, as the numbers went round.
constexpr size_t kMostSlotsLost = kJobCount;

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
                          refNo, job.FJobInUse ? 1 : 0, static_cast<int32_t>(job.Preta.load()),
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

JobRef TVelmorRunner::AllocJob(RequestCounter& counter) {
  int32_t last = counter.Last();
  size_t lost = 0;
  while (lost < kMostSlotsLost) {
    const std::optional<int32_t> refNo = FindFreeRefNo(last);
    if (!refNo) break;
    // Another thread moved the counter first: look again from where it is.
    if (!counter.Advance(last, *refNo)) continue;
    if (*refNo < last) brask::LogWarning(u"W3011");
    if (JobRef taken = SlotOf(*refNo).TryTake(*refNo)) return taken;
    last = *refNo;
    ++lost;
  }
  const int32_t refused = RequestCounter::Following(last);
  brask::LogError(BusySlotLine(SlotOf(refused), refused));
  return nullptr;
}

TvlRunnerJob& TVelmorRunner::SlotOf(int32_t refNo) {
  return FRunProtJobList[static_cast<size_t>(refNo) % kJobCount];
}

// Spends nothing: the counter is moved only to the number found.
std::optional<int32_t> TVelmorRunner::FindFreeRefNo(int32_t last) {
  std::bitset<kJobCount> busySlots;
  int32_t refNo = last;
  for (size_t tried = 0; tried < kMostRefNosTried && !busySlots.all(); ++tried) {
    refNo = RequestCounter::Following(refNo);
    TvlRunnerJob& job = SlotOf(refNo);
    if (job.FJobInUse && !MakesWay(job, refNo)) {
      busySlots.set(static_cast<size_t>(refNo) % kJobCount);
      continue;
    }
    // A slot is marked free only once the number that it owes is noted.
    if (!job.FJobInUse && !job.owed.Holds(refNo)) return refNo;
  }
  return std::nullopt;
}

// Whether the request in the slot was overdue, and has had its time-out page.
bool TVelmorRunner::MakesWay(TvlRunnerJob& job, int32_t refNo) {
  // Most busy slots are passed over on this alone, without a lock.
  if (brask::TicksSince(job.takenAtTick) < TimeoutMS()) return false;
  Answer overdue = job.waiting.TakeIfWaitedFor(TimeoutMS());
  if (!overdue) return false;
  brask::LogWarning(BusySlotLine(job, refNo));
  WriteSituationPage(overdue, TimeoutDetails());
  return true;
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
