// The runner: the one object that owns the jobs, the list of applications and the link to the hub.
// What it needs of the web server is left to a subclass.
//
// A request passes through the numbered tasks on the server's thread, and its reply arrives on an
// answer-port thread. Everything public is safe on any thread. An operation that takes an Answer
// responds through it and, unless it says otherwise, ends the request. Callers must be running as
// the process, not as an impersonated visitor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "services/ucAppInst.h"
#include "services/vlxpUtilsPorts.h"
#include "services/webSysMsgSituation.h"
#include "vlrun/Answer.h"
#include "vlrun/runUtilBody.h"
#include "vlrun/vlRunnerApps.h"
#include "vlrun/vlRunnerJob.h"
#include "vlrun/vlRunnerMessages.h"

namespace vlrun {

// A request has the slot RefNo mod kJobCount.
inline constexpr size_t kJobCount = 1000;
using TvlRunnerJobList = std::array<TvlRunnerJob, kJobCount>;

// The runner slot of a process that could claim no instance number.
inline constexpr int32_t kNoRunnerSlot = -1;

// The request numbers: 1, 2, ..., 999999, then 3, 4 and so on; never 0 and never above 999999.
// AllocJob moves it on. Safe on any thread.
class RequestCounter {
 public:
  static constexpr int32_t kLastRefNo = 999'999;
  static constexpr int32_t kRefNoAfterWrap = 3;

  // The number that comes after `refNo`.
  static int32_t Following(int32_t refNo) {
    return refNo == kLastRefNo ? kRefNoAfterWrap : refNo + 1;
  }

  // The last number handed out, 0 before the first.
  int32_t Last() const { return fLast; }

  // Moves it on from `last` to `next`. False, with `last` set to where it is, when another thread
  // has moved it meanwhile.
  bool Advance(int32_t& last, int32_t next) { return fLast.compare_exchange_strong(last, next); }

 private:
  std::atomic<int32_t> fLast = 0;
};

// A response whose body is a file from byte `offset` on. Status line and head are UTF-8. A HEAD
// request gets the status and the head, and the head keeps its Content-Length when
// `headKeepsLength`. `source`, when there is one, is the file that `file` was made from, which goes
// once the response has gone.
struct FileResponse {
  std::string_view status;
  std::string_view head;
  std::u16string_view file;
  uint32_t offset = 0;
  bool deleteAfter = true;
  bool headKeepsLength = true;
  std::u16string_view source;
};

// Removes a reply file that nobody needs any more. One that cannot be removed, as when another
// program holds it (a scanner or a backup agent may), stays, and the log names it.
void RemoveSpentFile(std::u16string_view fileName) noexcept;

// Settles the files of a response when it goes, which is once the response has gone: `sent` is
// closed, and ought to be gone if it was to be deleted, and `source` is removed. One that stays is
// logged under its name. Raises nothing.
struct SpentFiles {
  SpentFiles() = default;
  SpentFiles(std::unique_ptr<platform::OutgoingFile> sentFile, std::u16string_view nameOfSent,
             std::u16string_view sourceFile)
      : sent(std::move(sentFile)), sentName(nameOfSent), source(sourceFile) {}
  SpentFiles(SpentFiles&& other) noexcept
      : sent(std::move(other.sent)),
        sentName(std::exchange(other.sentName, {})),
        source(std::exchange(other.source, {})) {}
  SpentFiles& operator=(SpentFiles&&) = delete;
  ~SpentFiles();

  std::unique_ptr<platform::OutgoingFile> sent;
  std::u16string sentName;
  std::u16string source;
};

// Content that is made while it goes out. Each call gives the next piece, and an empty one at the
// end; a call may raise. Called on one thread at a time, which may be any.
class PiecedContent {
 public:
  virtual ~PiecedContent() = default;
  virtual std::string NextPiece() = 0;
};

class TVelmorRunner {
 public:
  TVelmorRunner(const TVelmorRunner&) = delete;
  TVelmorRunner& operator=(const TVelmorRunner&) = delete;
  virtual ~TVelmorRunner() = default;

  // Takes a slot for a new request, and its number from `counter`: the first number after the
  // last one whose slot, RefNo mod kJobCount, is free and which its slot does not owe. The counter
  // passes over the others; a request that is overdue in a slot that it passes gets its time-out
  // page and makes way. Null, with one error in the log, when no slot is free; the counter is where
  // it was, unless other requests took a slot that this one had found. Never waits.
  JobRef AllocJob(RequestCounter& counter);

  // Loads the list of applications unless it is loaded, and raises when that fails. Then follows
  // the hub. Returns whether that was there already.
  bool DoUpdate();

  // Collects and routes the request, and responds itself unless the hub is to have it. False after
  // a failure, which is logged.
  bool Task_HttpExtension_05_JobPaperwork(Answer& answer);

  // Moves `answer` to the job's waiting room and writes the request file. Raises when that fails.
  void Task_HttpExtension_06_SendToBrontle(Answer& answer);

  // Responds when no reply can be expected, unless one has come; otherwise listens for the reply.
  void Task_HttpExtension_07_PossibleHubInfo(TvlRunnerJob& job);

  // For AppNotDefined this is a custom error, which leaves the end of the request to `answer`. A
  // page that cannot be made is logged, not raised, and the client gets 500.
  void WriteSituationPage(Answer& answer, const services::TvlSituationDetailsRec& details);
  services::TvlSituationDetailsRec TimeoutDetails() const;

  // Tells the hub that this runner is leaving.
  void HandshakeQuit();

  const std::u16string& RunnerID() const { return fRunnerID; }
  std::u16string_view GetHttpServerID() const { return fHttpServerID; }
  int32_t RunnerPID() const { return FRunnerPID; }
  int32_t InstanceKey() const { return fInstanceKey; }
  int32_t RSlotNo() const { return fSlotNo; }
  static constexpr bool IsMultipass() { return true; }
  int32_t TimeoutSec() const { return fTimeOutSec; }
  uint32_t HubPID() const { return fHubPID; }
  int32_t RCfgUploadMaxFileSizeKB() const { return FRCfgUploadMaxFileSizeKB; }
  std::u16string RCfgForcesThisAppID() const;
  std::u16string SessionsFolder() const;
  void SetSessionsFolder(std::u16string folder);

  int32_t RequestCount() const { return fRequestCount; }
  int32_t RequestSentCount() const { return fRequestSentCount; }
  int32_t RequestSendError() const { return fRequestSendError; }
  int32_t BadAppID() const { return fBadAppID; }
  int32_t IncomingCount() const { return fIncomingCount; }
  int32_t AppTooBusyCount() const { return fAppTooBusyCount; }
  int32_t MaitreDCount() const { return fMaitreDCount; }

 protected:
  // `className` names the subclass in the log; it and `httpServerID` must outlive the runner.
  // Raises when the configuration cannot be found.
  TVelmorRunner(std::u16string_view className, std::u16string_view httpServerID,
                std::u16string_view runnerID, int32_t runnerOrdinal);

  // Ends the answer-port threads, then calls `answerWaiting` for each request that waits for a
  // reply. The threads call the subclass, so its destructor must do this.
  void DestroyHubContactReceive(const std::function<void(Answer&)>& answerWaiting);

  // Makes fJobVars from the sections. A subclass fills in the job's request fields first.
  virtual void SaveVars(TvlRunnerJob& job, RequestBody& body);

  // Whether the path names a SOAP request; the job's route is then taken from it and from the body.
  bool IsSOAPRequest(TvlRunnerJob& job, RequestBody& body) const;

  // Appends the line of a server variable, if that has a value.
  void AppendServerVariable(std::u16string& text, const TvlRunnerJob& job, const char* name);

  // The web server's software as the first request named it; empty until then.
  std::u16string ServerSoftware() const;
  void SetServerSoftware(std::u16string software);

  // Only after a DoUpdate that did not raise.
  const AppList& Apps() const { return FRunProtAppDetails; }

  const std::u16string_view fClassName;

 private:
  // --- What a subclass provides. Status lines, headers and content are UTF-8. ---

  // Empty when the server has no such variable.
  virtual std::u16string GetServerVar(const TvlRunnerJob& job, const char* name) = 0;

  // The sections of the request variables. ExpandVars also notes in the job how an upload went, and
  // leaves `room` free in its text for the sections that go around it.
  virtual std::u16string CGISection(const TvlRunnerJob& job) = 0;
  virtual std::u16string ExpandVars(TvlRunnerJob& job, RequestBody& body, size_t room) = 0;
  virtual std::u16string ExtraHeadersSection(const TvlRunnerJob& job) = 0;
  virtual std::u16string SystemSection(const TvlRunnerJob& job) = 0;

  // Writes the response without waiting for the client, which may read slowly or not at all. The
  // request ends when the server has sent it.
  virtual void WriteBack(Answer& answer, std::string_view status, std::string_view headers,
                         std::string_view content) = 0;

  // Writes the response as WriteBack does, with the content that `content` gives, a piece at a
  // time, so that no more than a piece is held. `content` goes when the request ends.
  virtual void WriteBackPieces(Answer& answer, std::string_view status, std::string_view headers,
                               std::unique_ptr<PiecedContent> content) = 0;

  // The one way out for a body that is a file: the status and the head as WriteBack sends them,
  // and the file, which the server sends without waiting for the client. The file is deleted
  // afterwards when `deleteAfter`. False, with `answer` open and the file in place, when the file
  // cannot be opened; the reason is in SystemErrorCode.
  virtual bool WriteBackFile(Answer& answer, const FileResponse& response) = 0;

  virtual void Redirect(Answer& answer, std::string_view url) = 0;

  // These leave the end of the request to `answer`.
  virtual void SendCustomError(Answer& answer, int32_t code, uint16_t subError,
                               std::u16string_view text) = 0;
  virtual void SendCustomErrorSubstatus(Answer& answer, std::string_view status,
                                        std::string_view subErrorText) = 0;

  // --- vlRunner.cpp: the job table. ---

  void ReadCentralSettings();
  int32_t ClaimRunnerSlot(int32_t runnerOrdinal);
  static std::u16string JobFileBase(const TvlRunnerJob& job);
  TvlRunnerJob& SlotOf(int32_t refNo);
  std::optional<int32_t> FindFreeRefNo(int32_t last);
  bool MakesWay(TvlRunnerJob& job, int32_t refNo);
  TvlRunnerJob* JobAt(uint64_t address);
  void AnswerWaitingRequests(int64_t waitedMS, const std::function<void(Answer&)>& respond);
  void AnswerOverdueRequests();
  int64_t TimeoutMS() const { return int64_t{fTimeOutSec} * 1000; }

  // --- vlRunnerUpdate.cpp: settings, the hub and the answer ports. ---

  enum class TalkingState { Idle = 0, SayingHelo = 1, HandshakeDone = 2, TearingDown = 9 };

  void LoadAppList();
  bool Init();
  void ReadUploadSettings();
  bool FollowHub();
  void RepeatHeloWhenDue();
  void HandshakeHelo();
  bool Handshake(std::u16string_view mode);
  services::TACEMEMClient* GetShakeClient();
  bool MakeAnswerPortAvailable(int32_t port);

  // --- vlRunnerPaperwork.cpp: Task 05. ---

  void Paperwork(Answer& answer);
  std::optional<services::TvlSituationDetailsRec> UploadError(const TvlRunnerJob& job) const;
  void RouteAppID(TvlRunnerJob& job) const;
  uint32_t ProcessOfSession(const TvlRunnerJob& job) const;
  void CheckRunnerSlot(Answer& answer);
  void CheckHub(Answer& answer);

  // --- vlRunnerCommands.cpp: the requests for "r" and "h". ---

  struct AdminAccess {
    std::u16string scheme;
    std::u16string authority;
  };

  void RunnerOrHubCommand(Answer& answer, bool forRunner);
  bool CheckSafeToProceed(TvlRunnerJob& job);
  bool IsAdminMode(const TvlRunnerJob& job);
  AdminAccess CachedAdminAccess();
  void RunnerEchoCommand(Answer& answer);
  std::optional<std::u16string> AdminCommandText(const TvlRunnerJob& job);
  bool IsEchoEnabled();
  void CoverCommand(Answer& answer, bool cover);
  std::u16string CoverOrUncover(const TvlRunnerJob& job, bool cover);

  // --- vlRunnerHandOff.cpp: Tasks 06 and 07. ---

  static constexpr size_t kLastCachedAppIDNum = 128;
  struct RunningCount {
    std::atomic<int32_t> count = 0;
    std::atomic<uint32_t> tick = 0;
  };

  std::optional<services::TvlSituationDetailsRec> ReasonNotToWait(TvlRunnerJob& job);
  int32_t CachedCountRunning(std::u16string_view appID, int32_t appIDNum);
  bool AfterSendRequestToS(TvlRunnerJob& job);
  void AwaitHubCommand(TvlRunnerJob& job);

  // --- vlRunnerReply.cpp: REPLY messages. ---

  void AppSentMail(const services::TACEMEMServerThread& sender);
  Answer TakeAnswerFor(const services::TvlipcReplyRec& reply);
  void HandleVLRStatus(Answer& answer, const services::TvlipcReplyRec& reply,
                       std::u16string_view message);
  void HandleOrdinaryReply(Answer& answer, int32_t status, std::u16string_view tail);

  // --- vlRunnerWriteBack.cpp: reply files and pages. ---

  static void LogMissingFile(std::u16string_view fileName);
  void LogUnopened(std::u16string_view fileName, uint32_t code, std::u16string_view method) const;
  static std::u16string ContentFileOf(const TvlRunnerJob& job);
  // Where the runner writes a page or the UTF-8 of a reply's text for the server to send.
  static std::u16string PageFileOf(const TvlRunnerJob& job);
  void WriteBackReplyFiles(Answer& answer, int32_t status);
  // Has the server send the file after `prologue`, or, without one, as a page of its length. The
  // file is deleted afterwards when the job says so, and so is one that is there but cannot be
  // opened, which gives 500 as a missing one does.
  void WriteBackByDisk(Answer& answer, std::string_view status, std::string_view prologue,
                       std::u16string_view contentFile);
  // A content file that is missing or cannot be read gives the headers alone, or 500 where they
  // promise content.
  void WriteBackContent(Answer& answer, int32_t status, std::string_view headers);
  // Sends the text of `textFile` as UTF-8 with a head of its own, and deletes the file. A file that
  // cannot be read gives an empty text, as a missing one does for the callers; a text that cannot
  // be written into a file of its own goes out from memory, whole. False, with `answer` open, when
  // the file is missing.
  bool WriteBackText(Answer& answer, std::u16string_view textFile,
                     const std::function<services::HttpPrologue(uint64_t size)>& prologueFor);
  void WriteSendFile(Answer& answer, std::string_view firstLine, std::string_view rest);
  Page SituationPage(const TvlRunnerJob& job, const services::TvlSituationDetailsRec& details);
  static std::optional<services::TvlSituationDetailsRec> CoverOf(std::u16string_view appID);
  void WritePage(Answer& answer, const Page& page);
  void TransmitPage(Answer& answer, const Page& page);

  // Fixed for the runner's life.
  const std::u16string_view fHttpServerID;
  const std::u16string fRunnerID;
  const int32_t FRunnerPID;
  const int32_t fInstanceKey;
  services::AppRoleClaim fClaim;
  const int32_t fSlotNo;

  TvlRunnerJobList FRunProtJobList;
  std::atomic<uint32_t> fLastOverdueTick = 0;

  // Written once, under fAppListLock, before fAppListLoaded is set.
  AppList FRunProtAppDetails;
  std::mutex fAppListLock;
  std::atomic<bool> fAppListLoaded = false;
  std::array<RunningCount, kLastCachedAppIDNum + 1> fRunningCounts;  // by AppIDNum

  // Settings.
  std::atomic<int32_t> fTimeOutSec = 0;
  std::atomic<int32_t> FRCfgUploadMaxFileSizeKB = -1;
  mutable std::mutex FRunProtRW;  // guards the five below
  std::u16string FRunProtRCfgForcesThisAppID;
  std::u16string fRunProtSessionsFolder;
  std::u16string fRunProtServerSoftWare;
  std::optional<AdminAccess> fRunProtAdminAccess;
  std::optional<bool> fIsEchoEnabled;

  // The hub. A thread that looks for it or talks to it holds handshakeCS.
  std::atomic<uint32_t> fHubPID = 0;  // 0 while unknown
  std::atomic<TalkingState> FBrontleTalkingState = TalkingState::Idle;
  std::mutex handshakeCS;  // guards the three below
  int32_t fHubPort = 0;
  uint32_t fLastHeloTick = 0;
  services::TACEMEMClient FRunACEVLCentralShake;

  // An answer-port thread never takes this lock, since its holder may wait for that thread.
  std::mutex safeappreplyrews;
  std::vector<std::unique_ptr<services::TACEMEMServerThread>> fRunProtAppReplyList;

  std::atomic<int32_t> fRequestCount = 0;
  std::atomic<int32_t> fRequestSentCount = 0;
  std::atomic<int32_t> fRequestSendError = 0;
  std::atomic<int32_t> fBadAppID = 0;
  std::atomic<int32_t> fIncomingCount = 0;
  std::atomic<int32_t> fAppTooBusyCount = 0;
  std::atomic<int32_t> fMaitreDCount = 0;
};

// Whether a command is too long for the NEW record, or holds what that cannot carry. It then goes
// into the [VLCommand] section.
bool CommandNeedsSection(std::u16string_view command);

}  // namespace vlrun
