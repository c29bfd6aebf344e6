#pragma once

#include <array>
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

  // The request file went to the hub, whose answer, or its application's reply, may come at any
  // time from then on.
  bool fHandedOff = false;

  services::TvlipcNewRec scheduleInput;
  services::TvlipcScheduleOutputRec scheduleOutput;

  bool IsHeadRequest() const { return fRequestMethod == u"HEAD"; }
};

// The numbers of a slot's earlier requests that ended without their reply, which may still come:
// such a number is not to be handed out again until it has. A slot keeps kMostOwed of them; to owe
// one more it forgets the one that it has owed longest. Safe on any thread, but Owe on one thread
// at a time, as the slot's requests end one after another; never blocks.
class OwedRefNos {
 public:
  static constexpr size_t kMostOwed = 16;

  // Returns the number that was forgotten to make room, or 0.
  int32_t Owe(int32_t refNo);

  // Whether `refNo` was owed; it no longer is.
  bool Settle(int32_t refNo);

  bool Holds(int32_t refNo) const;

 private:
  // An entry holds the number in its low half and, in its high half, how many numbers the slot had
  // owed when it came to owe this one; 0 when it is free.
  std::array<std::atomic<uint64_t>, kMostOwed> fEntries{};
  uint32_t fOwedCount = 0;
};

// One slot of the runner's job table. Its address travels to the hub and back, so it never moves.
class TvlRunnerJob : public JobRequest {
 public:
  // Takes the slot for the request `refNo`. Null while an earlier request still owns it, or while
  // the slot owes that number. Safe on any thread; never blocks.
  JobRef TryTake(int32_t refNo);

  // Notes that a reply to `refNo` has come, so that the number is not owed once its request
  // ends, when that request holds the slot. Returns whether it was owed already: its request has
  // had its answer, and the number is free again. Safe on any thread.
  bool ReplyCame(int32_t refNo);

  // Any thread may read these.
  std::atomic<bool> FJobInUse = false;
  std::atomic<int32_t> hseJobRefNo = 0;
  std::atomic<uint32_t> takenAtTick = 0;
  std::atomic<WriteBackState> Preta = WriteBackState::Clear;

  WaitingRoom waiting;
  OwedRefNos owed;

 private:
  // Forgets the request, gives its memory back and frees the slot; a request that went to the hub
  // and had no reply leaves its number owed. Only the last JobRef does this.
  void ClearJob();

  // The number of the request that holds the slot, once its reply has come.
  std::atomic<int32_t> fRepliedRefNo = 0;
};

}  // namespace vlrun
