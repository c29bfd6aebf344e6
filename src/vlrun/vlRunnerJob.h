#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "services/vlxpCommTypes.h"
#include "services/vlxpHubConst.h"
#include "vlrun/Answer.h"
#include "vlrun/runUtilUploads.h"

namespace vlrun {

enum class WriteBackState : int32_t { Clear = 0, Writing = 1, Written = 2 };

// What is known about one request. The request's own thread fills it in before the hand-off, and
// whoever answers it reads it; so it needs no lock.
struct JobRequest {
  ControlBlock* ISAPIBlock = nullptr;  // null from the hand-off on

  std::u16string fRequestMethod;
  std::u16string fRawScheme;  // "http" or "https"
  std::u16string fServerName;
  std::u16string fRawPort;
  std::u16string fRawScriptName;
  std::u16string fRawPathInfo;
  std::u16string fRawQueryString;  // decoded
  std::u16string fRemoteAddress;
  std::u16string fContentType;
  uint64_t fContentLength = 0;

  std::u16string fAppID;  // the client's text, until Task 05 has found it in the list
  std::u16string fCmd;
  std::u16string fSOAPAppProcessID;
  std::u16string fSOAPSession;
  bool fSessionCookieValid = true;
  std::optional<bool> fSafeToProceed;  // whether an administrator asks; found out for commands only

  // The request variables, as lines that end in CR LF, and the files that they list. Both are given
  // up at the hand-off.
  std::u16string fJobVars;
  UploadedFiles fUploadedFiles;

  bool fExceedMaxUploadFileSize = false;
  bool fExceedMaxUploadSeconds = false;
  bool fUploadNotSaved = false;
  bool fJsonAnswer = false;  // the page takes its system messages as JSON

  bool FDeleteFileAfterSend = true;

  services::TvlipcNewRec scheduleInput;
  services::TvlipcScheduleOutputRec scheduleOutput;

  bool IsHeadRequest() const { return fRequestMethod == u"HEAD"; }
};

// One slot of the runner's job table. Its address travels to the hub and back, so it never moves.
class TvlRunnerJob : public JobRequest {
 public:
  // Takes the slot for the request `refNo`. Null while an earlier request still owns it.
  // Safe on any thread; never blocks.
  JobRef TryTake(int32_t refNo);

  // Any thread may read these.
  std::atomic<bool> FJobInUse = false;
  std::atomic<int32_t> hseJobRefNo = 0;
  std::atomic<uint32_t> takenAtTick = 0;
  std::atomic<WriteBackState> Preta = WriteBackState::Clear;

  WaitingRoom waiting;

 private:
  // Forgets the request, gives its memory back and frees the slot. Only the last JobRef does this.
  void ClearJob();
};

}  // namespace vlrun
