// Task 05: turns a request into a job that the hub can route, or answers it on the spot.
#include <algorithm>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "Brask/ucSystem.h"
#include "Brask/ucTime.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "services/vlcfg_Runner.h"
#include "services/vlutil_QuorlsMapSysMsg.h"
#include "services/vlxpUtilsFiles.h"
#include "vlrun/runUtilUploads.h"
#include "vlrun/vlRunner.h"

namespace vlrun {
namespace {

using platform::Concat;
using platform::Format;
using services::TvlSituationAbbrev;
using services::TvlSituationDetailsRec;

constexpr std::u16string_view kTaskName = u"Task_HttpExtension_05_JobPaperwork";
constexpr uint32_t kSlowPaperworkMS = 100;
constexpr int32_t kMaxRunnerSlot = 512;

// Stands in the NEW record for a command that travels in the [VLCommand] section.
constexpr std::u16string_view kCommandInSection = u"  .qs  ";

// "demo.5120" asks for the instance with the process id 5120.
uint32_t ProcessAfterDot(std::u16string_view text) {
  const int32_t number = platform::ParseInt(text).value_or(0);
  platform::CodeSite().Send(u"AppPID after dot in URL... scheduleinput.WorkAskForPID. iTempPID",
                            Concat(number));
  auto pid = static_cast<uint32_t>(number);
  if (!brask::IsProcessRunning(pid)) {
    brask::LogNote(Concat(u"unable to return to PID ", brask::ClientText(text)));
    pid = 0;
  }
  platform::CodeSite().Send(u"Returning to scheduleInput.WorkAskForPID", Concat(pid));
  return pid;
}

}  // namespace

bool TVelmorRunner::Task_HttpExtension_05_JobPaperwork(Answer& answer) {
  const uint32_t start = brask::GetTickCountMS();
  ++fRequestCount;

  TvlRunnerJob& job = answer.Job();
  const int32_t refNo = job.hseJobRefNo;
  job.scheduleInput = {.InternalAddress = reinterpret_cast<uintptr_t>(&job),
                       .AskAtTick = start,
                       .ReplyToRPID = static_cast<uint32_t>(FRunnerPID),
                       .RunnerSlot = fSlotNo,
                       .RunnerKey = fInstanceKey,
                       .RefNo = refNo};
  const uint32_t partWay = brask::TicksSince(start);

  bool succeeded = true;
  try {
    Paperwork(answer);
  } catch (const std::exception& error) {
    brask::LogMethodException(fClassName, kTaskName,
                              platform::Exception(u"EE04. " + platform::MessageOf(error)));
    succeeded = false;
  }

  if (const uint32_t total = brask::TicksSince(start); total > kSlowPaperworkMS) {
    brask::LogNote(Format(u"RefNo %d, total timing in %s = %d, part-way = %d", refNo, kTaskName,
                          total, partWay));
  }
  return succeeded;
}

void TVelmorRunner::Paperwork(Answer& answer) {
  TvlRunnerJob& job = answer.Job();
  RequestBody body(*job.ISAPIBlock);
  SaveVars(job, body);
  if (const auto error = UploadError(job)) return WriteSituationPage(answer, *error);

  RouteAppID(job);
  const int32_t number = job.scheduleInput.WorkAppIDNum;
  if (number == kUnknownAppIDNum) {
    ++fBadAppID;
    return WriteSituationPage(answer, {.SitAbbrev = TvlSituationAbbrev::vlsitAppNotDefined});
  }

  if (number == kRunnerAppIDNum || number == kHubAppIDNum) {
    RunnerOrHubCommand(answer, number == kRunnerAppIDNum);
  } else {
    services::SetVLString30(job.scheduleInput.WorkCmd,
                            CommandNeedsSection(job.fCmd) ? kCommandInSection : job.fCmd);
    CheckRunnerSlot(answer);
  }
  if (answer.IsOpen()) CheckHub(answer);
}

// An upload that is merely too big goes on to the application, unless its page wants JSON.
std::optional<TvlSituationDetailsRec> TVelmorRunner::UploadError(const TvlRunnerJob& job) const {
  TvlSituationDetailsRec details{.SitAbbrev = TvlSituationAbbrev::vlsitUploadError};
  if (job.fExceedMaxUploadSeconds) {
    brask::LogNote(u"File upload too slow");
    details.IsTooSlow = true;
    details.UploadMaxSeconds = UploadTimeoutMS() / 1000;
    return details;
  }
  if (job.fExceedMaxUploadFileSize && job.fJsonAnswer) {
    details.IsTooBig = true;
    details.UploadMaxSizeKB =
        services::GetRunnerUploadMaxFileSize(fRunnerID) / services::kBytesPerKB;
    brask::LogNote(Concat(u"UPLOAD File is bigger than ", details.UploadMaxSizeKB));
    return details;
  }
  if (job.fUploadNotSaved) return details;
  if (job.fExceedMaxUploadFileSize) brask::LogNote(u"UPLOAD File is too big.");
  return std::nullopt;
}

// Settles which application, and which instance of it, is to have the request.
void TVelmorRunner::RouteAppID(TvlRunnerJob& job) const {
  services::TvlipcNewRec& request = job.scheduleInput;
  if (const brask::Split dot = brask::SplitString(job.fAppID, u"."); dot.found) {
    request.WorkAskForPID = ProcessAfterDot(dot.right);
    job.fAppID.resize(dot.left.size());
  } else if (const uint32_t pid = ProcessOfSession(job); pid != 0) {
    request.WorkAskForPID = pid;
  }

  if (std::u16string forced = RCfgForcesThisAppID();
      !forced.empty() && job.fAppID != kRunnerAppID) {
    job.fAppID = std::move(forced);
  }
  services::SetVLString25(request.SchAppID, job.fAppID);
  request.WorkAppIDNum = Apps().QuickIsValidAppID(job.fAppID, AppIDLocation::Paperwork);
}

// Session and AppID become part of a file name, so neither may be just any text.
uint32_t TVelmorRunner::ProcessOfSession(const TvlRunnerJob& job) const {
  const std::u16string_view session = services::GetVLString10(job.scheduleInput.WorkSession);
  if (session.empty() || !std::ranges::all_of(session, platform::IsAsciiDigit<char16_t>) ||
      Apps().AppID2Number(job.fAppID) == kUnknownAppIDNum) {
    return 0;
  }
  return services::Go2PIDfromFile(SessionsFolder(), session, job.fAppID);
}

void TVelmorRunner::CheckRunnerSlot(Answer& answer) {
  if (fSlotNo > kMaxRunnerSlot) {
    WritePage(answer, MakePage(fHttpServerID, kStatusOk, "<h2>Invalid Runner Slot</h2>"));
  } else if (fSlotNo == kNoRunnerSlot) {
    ++fRequestSendError;
    const TvlRunnerJob& job = answer.Job();
    const std::u16string message =
        Concat(u"Hub capacity exceeded. Only ", kMaxRunnerSlot, u" concurrent runners permitted.");
    const services::MsgContentType type = services::GetMsgContentType(
        job.fAppID, services::GetVLString35(job.scheduleInput.WorkPageID));
    WritePage(answer, FormatSystemMessage(fHttpServerID, message, type.contentType, kStatusSystem));
  }
}

void TVelmorRunner::CheckHub(Answer& answer) {
  uint32_t pid = fHubPID;
  if (brask::IsProcessRunning(pid)) return;
  // Another thread may have found a new hub meanwhile.
  if (pid != 0 && fHubPID.compare_exchange_strong(pid, 0)) {
    brask::LogWarning(Format(u"Resetting FHubPID %d to zero", pid));
  }

  const TvlRunnerJob& job = answer.Job();
  const TvlSituationDetailsRec notFound{.SitAbbrev = TvlSituationAbbrev::vlsitHubNotFound};
  WritePage(answer, SituationPage(job, CoverOf(job.fAppID).value_or(notFound)));
}

}  // namespace vlrun
