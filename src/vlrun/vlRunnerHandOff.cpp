// Tasks 06 and 07: the request file, and what is done once the hub has it.
#include <chrono>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucSystem.h"
#include "Brask/ucTime.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Waits.h"
#include "services/vlxpGlobal.h"
#include "services/vlxpUtilsFiles.h"
#include "services/vlxpUtilsHub.h"
#include "vlrun/vlRunner.h"

namespace vlrun {
namespace {

using namespace std::chrono_literals;
using platform::Concat;
using platform::FileMode;
using platform::FileShare;
using platform::FileStream;
using services::TvlSituationAbbrev;
using services::TvlSituationDetailsRec;

constexpr int32_t kMaxInstances = 32;
constexpr uint32_t kRunningCountLifeMS = 15000;

// The hub has about 120 ms to answer a command.
constexpr auto kFirstCommandWait = 20ms;
constexpr auto kFurtherCommandWait = 10ms;
constexpr int kCommandChecks = 11;

std::u16string MakeRequestFileName(const TvlRunnerJob& job) {
  const services::TvlipcNewRec& request = job.scheduleInput;
  return Concat(
      services::GetIPCFolder(), u"in\\", job.fAppID, u"\\http-",
      platform::FormatDateTime(u"yyyy-mm-dd-hhnnss", brask::NowUTC()), u'-', request.RunnerSlot,
      u'-', request.RefNo,
      request.WorkAskForPID == 0 ? u".in" : Concat(u"PID", request.WorkAskForPID, u".in.pid"));
}

// The folder is nearly always there, so it is created only when that turns out otherwise.
std::unique_ptr<FileStream> CreateWithFolder(const std::u16string& fileName) {
  if (auto file = FileStream::TryOpen(fileName, FileMode::Create, FileShare::Read)) return file;
  platform::CreateFolders(platform::FolderOf(fileName));
  return std::make_unique<FileStream>(fileName, FileMode::Create, FileShare::Read);
}

// The file is written in place, under its final name: the hub may rely on seeing it appear.
void SendRequestToS(TvlRunnerJob& job) {
  std::u16string text = std::exchange(job.fJobVars, {});
  text.insert(0,
              Concat(u"\uFEFF[Velmor]\r\nInput=", job.scheduleInput.SIToString(), platform::kCrLf));
  const std::u16string fileName = MakeRequestFileName(job);
  std::unique_ptr<FileStream> file = CreateWithFolder(fileName);
  try {
    file->WriteBuffer(platform::BytesOf(text));
  } catch (...) {
    file.reset();
    platform::RemoveFile(fileName);
    throw;
  }
}

// A file that is still being written cannot be opened so.
bool IsComplete(const std::u16string& fileName) {
  return FileStream::TryOpen(fileName, FileMode::Read, FileShare::Read) != nullptr;
}

bool AwaitCommandFile(const std::u16string& fileName) {
  for (int check = 0; check < kCommandChecks; ++check) {
    platform::SleepFor(check == 0 ? kFirstCommandWait : kFurtherCommandWait);
    if (IsComplete(fileName)) return true;
  }
  return false;
}

}  // namespace

void TVelmorRunner::Task_HttpExtension_06_SendToBrontle(Answer& answer) {
  TvlRunnerJob& job = answer.Job();
  services::TvlipcNewRec& request = job.scheduleInput;
  request.WorkMode = u'W';
  request.AskTimeoutSec = fTimeOutSec;
  job.scheduleOutput.RefNo = request.RefNo;
  job.scheduleOutput.RunnerKey = fInstanceKey;

  // The answer to a hub command is announced by nothing but its file, and one of that name may be
  // left from the request that had this number before.
  if (request.WorkAppIDNum == kHubAppIDNum) platform::RemoveFile(ContentFileOf(job));

  // The reply may come before the file is even closed.
  job.ISAPIBlock = nullptr;
  job.waiting.Park(std::move(answer), request.RefNo);
  SendRequestToS(job);
  // From now on a reply may come, even after the request has had another answer.
  job.fHandedOff = true;
  job.fUploadedFiles.Keep();
  ++fRequestSentCount;
}

void TVelmorRunner::Task_HttpExtension_07_PossibleHubInfo(TvlRunnerJob& job) {
  const std::optional<TvlSituationDetailsRec> situation = ReasonNotToWait(job);
  if (!situation) return;
  if (Answer answer = job.waiting.Take(job.hseJobRefNo)) WriteSituationPage(answer, *situation);
}

std::optional<TvlSituationDetailsRec> TVelmorRunner::ReasonNotToWait(TvlRunnerJob& job) {
  if (auto cover = CoverOf(job.fAppID)) return cover;

  if (const int32_t number = job.scheduleInput.WorkAppIDNum; number > 0) {
    const int32_t running = CachedCountRunning(job.fAppID, number);
    if (running == 0) return {{.SitAbbrev = TvlSituationAbbrev::vlsitAppNotRunning}};
    if (running > kMaxInstances) {
      return {{.SitAbbrev = TvlSituationAbbrev::vlsitHubCapacityExceeded}};
    }
  }

  if (AfterSendRequestToS(job)) return std::nullopt;
  brask::LogError(platform::Format(u"fRequestSendError count = %d", ++fRequestSendError));
  brask::LogWarning(u"Consider this as ASituationStr=HubNotFound");
  return {{.SitAbbrev = TvlSituationAbbrev::vlsitHubNotFound}};
}

// A count of 0 is never served from the cache, so that a new instance is seen at once.
int32_t TVelmorRunner::CachedCountRunning(std::u16string_view appID, int32_t appIDNum) {
  if (appIDNum < 0 || appIDNum >= std::ssize(fRunningCounts)) {
    return services::CountRunning(appID, /*prune=*/true);
  }
  RunningCount& cached = fRunningCounts[appIDNum];
  int32_t count = cached.count;
  if (count == 0 || brask::TicksSince(cached.tick) >= kRunningCountLifeMS) {
    cached.count = count = services::CountRunning(appID, /*prune=*/true);
    cached.tick = brask::GetTickCountMS();
  }
  return count;
}

// Returns whether the request will get its answer, or has got it.
bool TVelmorRunner::AfterSendRequestToS(TvlRunnerJob& job) {
  try {
    const int32_t number = job.scheduleInput.WorkAppIDNum;
    if (number > 0) return MakeAnswerPortAvailable(services::CalcARPort(fSlotNo, number));
    AwaitHubCommand(job);
    return true;
  } catch (const std::exception& error) {
    brask::LogMethodException(fClassName, u"AfterSendRequestToS", error);
    return false;
  }
}

void TVelmorRunner::AwaitHubCommand(TvlRunnerJob& job) {
  const std::u16string contentFile = ContentFileOf(job);
  const bool answered = brask::IsProcessRunning(fHubPID) && AwaitCommandFile(contentFile);
  // Its file is the command's reply: a command without one owes its number, as the file may come.
  if (answered) job.ReplyCame(job.hseJobRefNo);
  Answer answer = job.waiting.Take(job.hseJobRefNo);
  if (!answer) {
    // A change of hub has answered the command meanwhile, and nobody sends its file.
    platform::RemoveFile(contentFile);
    return;
  }
  if (answered) {
    WriteBackByDisk(answer, StatusLine(kStatusOk), {}, contentFile);
  } else {
    WriteSituationPage(answer, TimeoutDetails());
  }
}

}  // namespace vlrun
