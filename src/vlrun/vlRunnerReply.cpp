// REPLY messages, on the answer-port thread.
#include <exception>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlxpUtilsFiles.h"
#include "vlrun/vlRunner.h"

namespace vlrun {
namespace {

using platform::Concat;
using platform::Format;
using services::TvlipcReplyRec;
using services::TvlSituationAbbrev;

// The statuses with the prefix "VLR" that are no application states.
constexpr int32_t kVLRNotRunning = -2;
constexpr int32_t kVLRQueueFull = -3;
constexpr int32_t kVLRError = -4;
constexpr int32_t kVLRMaitreD = -10;
constexpr int32_t kVLRCompletePage = -11;
constexpr int32_t kVLRGoElsewhere = -12;
constexpr int32_t kVLROverloaded = -17;

constexpr int32_t kTailLogType = 28;

std::string MakeTooBusyURL(const TvlRunnerJob& job) {
  return platform::Utf8(
      Concat(job.fRawScheme, u"://", job.fServerName, u"/sorry/webapps-too-busy.html"));
}

void NoteMismatch(int32_t received, int32_t ours) {
  brask::LogNote(Format(u"Reply mismatch %d versus RunnerPID %d", received, ours));
}

// What the application's cover file says. One that cannot be read, such as one with a date that
// does not exist, counts as missing, so that the cover page still goes out; its template reads the
// file again, and then shows why.
services::TvlSituationDetailsRec ReportedCover(std::u16string_view className,
                                               std::u16string_view appID) {
  try {
    return services::CoverSituation(services::GetCoverPageInfo(appID));
  } catch (const std::exception& error) {
    brask::LogMethodException(className, u"GetCoverPageInfo", error);
    return services::CoverSituation({});
  }
}

// The request has had its answer, so nobody reads these any more.
void RemoveReplyFiles(std::u16string_view base) {
  platform::RemoveFile(Concat(base, services::kPrologueExtension));
  platform::RemoveFile(Concat(base, services::kContentExtension));
}

}  // namespace

void TVelmorRunner::AppSentMail(const services::TACEMEMServerThread& sender) {
  const std::u16string_view message = sender.MailText();
  for (std::u16string_view rest = message; !rest.empty();) {
    TvlipcReplyRec reply;
    const TvlipcReplyRec::Parsed parsed = reply.RRFromString(rest);
    if (!parsed.ok) return;
    rest = parsed.tail;
    // A writer ends each record with one separator more than the reader takes.
    if (rest.starts_with(services::kTokenSeparator)) {
      rest.remove_prefix(services::kTokenSeparator.size());
    }

    Answer answer = TakeAnswerFor(reply);
    if (!answer) continue;
    try {
      if (reply.ReplyIsVLR) {
        HandleVLRStatus(answer, reply, message);
        if (!rest.empty()) {
          brask::LogInfoType(kTailLogType, u"AppSentMail: temp before Continue", rest);
        }
      } else {
        HandleOrdinaryReply(answer, reply.ReplyStatusNo, rest);
      }
    } catch (const std::exception& error) {
      brask::LogMethodException(fClassName, u"AppSentMail", error);
    }
  }
}

// Empty unless the reply is for a request of this runner that still waits. Any local process can
// write to the port, so the job's address is only compared, never followed.
Answer TVelmorRunner::TakeAnswerFor(const TvlipcReplyRec& reply) {
  if (reply.RPID != FRunnerPID) {
    NoteMismatch(reply.RPID, FRunnerPID);
    return {};
  }
  if (reply.RunnerKey != fInstanceKey) {
    NoteMismatch(reply.RunnerKey, fInstanceKey);
    return {};
  }
  TvlRunnerJob* job = JobAt(reply.InternalAddress);
  if (job == nullptr) {
    brask::LogNote(u"Marshall failure");
    return {};
  }

  const bool ofThisSlot = reply.RefNo > 0 && &SlotOf(reply.RefNo) == job;
  // Noted first, so that the number is not owed once the request ends.
  const bool wasOwed = ofThisSlot && job->ReplyCame(reply.RefNo);
  Answer answer = job->waiting.Take(reply.RefNo);
  if (answer) return answer;
  const int32_t refNo = job->hseJobRefNo;
  if (!wasOwed && refNo != 0 && refNo != reply.RefNo) {
    brask::LogError(Format(u"RefNo Mismatch. %d not equal to %d", refNo, reply.RefNo));
    return {};
  }
  brask::LogNote(Format(u"%d-%d-%d InUse=%d not found.", reply.RPID, reply.RunnerKey, reply.RefNo,
                        job->FJobInUse ? 1 : 0));
  // The request of that number has had its answer, so nobody reads its files.
  if (ofThisSlot) {
    RemoveReplyFiles(services::IPCFileBaseName(FRunnerPID, fInstanceKey, fSlotNo, reply.RefNo));
  }
  return {};
}

void TVelmorRunner::HandleVLRStatus(Answer& answer, const TvlipcReplyRec& reply,
                                    std::u16string_view message) {
  TvlRunnerJob& job = answer.Job();
  const int32_t status = job.scheduleOutput.AppIDState = reply.ReplyStatusNo;
  // Taken now: once the response is on its way, the job may serve another request.
  const std::u16string replyFiles = JobFileBase(job);
  switch (status) {
    case kVLROverloaded:
    case services::kAppStateBusy:
    case kVLRQueueFull:
      ++fAppTooBusyCount;
      WriteSituationPage(answer, {.SitAbbrev = TvlSituationAbbrev::vlsitAppIDBusy});
      break;
    case kVLRError:
      brask::LogError(u"cvlasError");
      WriteSituationPage(answer, {.SitAbbrev = TvlSituationAbbrev::vlsitAppIDBusy});
      break;
    case services::kAppStateLoading:
      brask::LogNote(Concat(u"P. state is ", services::AppStateToStr(status), u" just now."));
      [[fallthrough]];
    case kVLRNotRunning:
      WriteSituationPage(answer, {.SitAbbrev = TvlSituationAbbrev::vlsitAppNotRunning});
      break;
    case services::kAppStateCovered:
      WriteSituationPage(answer, ReportedCover(fClassName, job.fAppID));
      break;
    case kVLRGoElsewhere: Redirect(answer, MakeTooBusyURL(job)); break;
    case kVLRCompletePage:
      if (!WriteBackText(answer, ContentFileOf(job), [this](uint64_t size) {
            return MakePrologue(fHttpServerID, kStatusOk, static_cast<int64_t>(size));
          })) {
        WritePage(answer, MakePage(fHttpServerID, kStatusOk, {}));
      }
      break;
    case kVLRMaitreD: {
      ++fMaitreDCount;
      const std::u16string maitreDFile = services::IPCOutFileName(job.fAppID, reply.RefNo);
      const auto bare = [](uint64_t /*size*/) {
        return services::HttpPrologue{.statusLine = StatusLine(kStatusOk)};
      };
      if (!WriteBackText(answer, maitreDFile, bare)) {
        LogMissingFile(maitreDFile);
        WriteBack(answer, StatusLine(kStatusOk), {}, {});
      }
      break;
    }
    case kStatusOk:
    case kStatusMoved: return HandleOrdinaryReply(answer, status, {});
    default:
      brask::LogProgrammerError(Concat(u"E57. ", reply.ReplyStatusStr,
                                       u" NOT YET IMPLEMENTED from OriginalMsg=", message));
      return HandleOrdinaryReply(answer, status, {});
  }
  // The status was the whole answer, and whatever the application left for it goes unread.
  RemoveReplyFiles(replyFiles);
}

void TVelmorRunner::HandleOrdinaryReply(Answer& answer, int32_t status, std::u16string_view tail) {
  if (status > 0) {
    ++fIncomingCount;
    return WriteBackReplyFiles(answer, status);
  }
  RemoveReplyFiles(JobFileBase(answer.Job()));
  brask::RollAndLogError(Concat(u"ERROR: ReplyStatusNo from Pimsel should be >0 but = ", status));
  const std::u16string text =
      Concat(u"ERROR: ReplyStatusNo from Pimsel should be > 0 but = ", status);
  WritePage(answer, FormatSystemMessage(fHttpServerID, text, u"text/html", kStatusSystem));
  brask::RollAndLogError(Concat(u"NOT bOK or NOT aStatusNo=1·", tail));
}

}  // namespace vlrun
