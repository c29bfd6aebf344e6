#include "vlrun/Answer.h"

#include <string_view>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucTime.h"
#include "platform/Error.h"
#include "vlrun/vlRunnerJob.h"

namespace vlrun {
namespace {

using platform::isapi::HseRequest;
using platform::isapi::HseStatus;

// The last resort, so it needs no memory and no configuration.
void SendBareServerError(ControlBlock& block) {
  constexpr std::string_view kStatus = "500 Internal Server Error";
  platform::isapi::HSE_SEND_HEADER_EX_INFO info{kStatus.data(), kNoContentHeaders.data(),
                                                kStatus.size(), kNoContentHeaders.size(),
                                                platform::isapi::kTrue};
  CallServer(block, HseRequest::SendResponseHeaderEx, &info);
}

void ISAPI_Report_HSE_Status_Success(ControlBlock& block) {
  HseStatus status = HseStatus::SuccessAndKeepConn;
  if (!CallServer(block, HseRequest::DoneWithSession, &status)) {
    brask::LogError(u"ISAPI_Report_HSE_Status_Success: Result False");
  }
}

}  // namespace

bool CallServer(ControlBlock& block, HseRequest request, void* data, uint32_t size) {
  return block.ServerSupportFunction(block.ConnID, request, data, &size, nullptr) != 0;
}

Answer& Answer::operator=(Answer&& other) noexcept {
  End();
  fJob = std::move(other.fJob);
  fBlock = std::exchange(other.fBlock, nullptr);
  fResponded = other.fResponded;
  return *this;
}

ControlBlock& Answer::BeforeWriteBack() {
  if (!IsOpen()) throw platform::EAssertionFailed(u"The request has been answered already");
  fResponded = true;
  if (fJob) fJob->Preta = WriteBackState::Writing;
  return *fBlock;
}

void Answer::AfterWriteBack() {
  if (fJob) fJob->Preta = WriteBackState::Written;
  fJob.reset();
}

ControlBlock* Answer::Conclude() noexcept {
  if (IsOpen()) SendBareServerError(*fBlock);
  AfterWriteBack();
  return std::exchange(fBlock, nullptr);
}

void Answer::End() noexcept {
  if (ControlBlock* block = Conclude()) ISAPI_Report_HSE_Status_Success(*block);
}

HseStatus Answer::EndByReturning() noexcept {
  return Conclude() ? HseStatus::Success : HseStatus::Pending;
}

void WaitingRoom::Park(Answer answer, int32_t refNo) {
  const std::lock_guard lock(fLock);
  fAnswer = std::move(answer);
  fRefNo = refNo;
  fParkedAtTick = brask::GetTickCountMS();
}

Answer WaitingRoom::Take(int32_t refNo) {
  const std::lock_guard lock(fLock);
  return fRefNo == refNo ? std::move(fAnswer) : Answer();
}

Answer WaitingRoom::TakeIfWaitedFor(int64_t milliseconds) {
  const std::lock_guard lock(fLock);
  return brask::TicksSince(fParkedAtTick) >= milliseconds ? std::move(fAnswer) : Answer();
}

bool WaitingRoom::IsEmpty() const {
  const std::lock_guard lock(fLock);
  return !fAnswer;
}

}  // namespace vlrun
