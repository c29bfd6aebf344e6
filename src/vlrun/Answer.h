// What makes sure that every request is answered exactly once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/Isapi.h"

namespace vlrun {

using ControlBlock = platform::isapi::EXTENSION_CONTROL_BLOCK;

class TvlRunnerJob;

// The header block of a response without content.
inline constexpr std::string_view kNoContentHeaders = "Content-Length: 0\r\n\r\n";

// A hold on a job. Its slot is free again when the last hold is gone, so a job is never recycled
// under a thread that works on it.
using JobRef = std::shared_ptr<TvlRunnerJob>;

// The right, and the duty, to answer one request. Each request has one Answer, which moves to
// whichever thread is to respond; nobody else may touch the request's control block.
//
// It allows one response, and ends the request once: in End, in EndByReturning, or else when it is
// destroyed. A request that has no response by then gets a bare 500.
class Answer {
 public:
  // An empty one, as is left by a move or an end.
  Answer() = default;
  Answer(JobRef job, ControlBlock& block) : fJob(std::move(job)), fBlock(&block) {}
  Answer(Answer&& other) noexcept { *this = std::move(other); }
  Answer& operator=(Answer&& other) noexcept;
  ~Answer() { End(); }

  explicit operator bool() const { return fBlock != nullptr; }

  // Whether the request is still ours and has no response.
  bool IsOpen() const { return fBlock != nullptr && !fResponded; }

  ControlBlock& Block() const { return *fBlock; }

  // Until AfterWriteBack.
  TvlRunnerJob& Job() const { return *fJob; }

  // Gives the control block for sending the response. Raises EAssertionFailed unless IsOpen.
  ControlBlock& BeforeWriteBack();

  // The server would not take that response, so another may be tried.
  void Refused() { fResponded = false; }

  // Lets go of the job, which a response that is on its way does not need.
  void AfterWriteBack();

  // Tells the server that the request is over. HttpExtensionProc must then return Pending.
  void End() noexcept;

  // For HttpExtensionProc: the status to return. That ends the request if it is still ours.
  platform::isapi::HseStatus EndByReturning() noexcept;

 private:
  ControlBlock* Conclude() noexcept;

  JobRef fJob;
  ControlBlock* fBlock = nullptr;
  bool fResponded = false;
};

// Where an Answer waits while the hub has the request. The reply, the time-out and the request's
// own thread all race for it: one gets it, and the others get an empty one. Safe on any thread.
class WaitingRoom {
 public:
  // Starts the wait of request `refNo`. A waiting Answer holds its job, so that no other request
  // can have the slot meanwhile and park an Answer of its own.
  void Park(Answer answer, int32_t refNo);

  // The Answer of request `refNo`; empty when it has been taken, or belongs to another request.
  Answer Take(int32_t refNo);

  // The Answer that waits, provided it has waited so long; empty otherwise.
  Answer TakeIfWaitedFor(int64_t milliseconds);

  // Whether no Answer waits.
  bool IsEmpty() const;

 private:
  mutable std::mutex fLock;
  Answer fAnswer;
  int32_t fRefNo = 0;
  uint32_t fParkedAtTick = 0;
};

// ServerSupportFunction of the block; whether the server did what was asked.
bool CallServer(ControlBlock& block, platform::isapi::HseRequest request, void* data,
                uint32_t size = 0);

}  // namespace vlrun
