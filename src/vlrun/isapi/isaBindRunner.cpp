#include "vlrun/isapi/isaBindRunner.h"

#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/QM_LoggingBase.h"
#include "Brask/bkSyncObjs.h"
#include "Brask/ucString.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "services/Services.h"
#include "services/vlSharedLog.h"
#include "services/vlcfg_Runner.h"
#include "services/vlxpGlobal.h"
#include "vlrun/WorkCount.h"
#include "vlrun/isapi/RequestDriver.h"
#include "vlrun/runUtil.h"

namespace vlrun::isapi {
namespace {

using brask::TLogCategory;
using platform::isapi::Bool;
using platform::isapi::HseStatus;

constexpr uint32_t kExtensionVersion = 1 << 16;  // 1.0

// Lends the driver to the calls of HttpExtensionProc for as long as it is installed.
class DriverSlot {
 public:
  struct Loan {
    RequestDriver* driver = nullptr;
    WorkCount::Token call;
  };

  void Install(std::unique_ptr<RequestDriver> driver) {
    const std::lock_guard lock(fLock);
    fDriver = driver.release();
  }

  Loan Borrow() {
    const std::lock_guard lock(fLock);
    return fDriver ? Loan{fDriver, fCalls.Enter()} : Loan{};
  }

  // Waits until every loan is back.
  std::unique_ptr<RequestDriver> Remove() {
    std::unique_lock lock(fLock);
    std::unique_ptr<RequestDriver> driver(std::exchange(fDriver, nullptr));
    lock.unlock();
    fCalls.WaitUntilNone();
    return driver;
  }

 private:
  std::mutex fLock;
  // Owned, but not destroyed with the slot: when a process ends without TerminateExtension, that
  // would wait for threads under the loader lock.
  RequestDriver* fDriver = nullptr;
  WorkCount fCalls;
};

struct ExtensionState {
  std::mutex lifeLock;  // one start-up or shut-down at a time
  bool RunnerInitialized = false;
  DriverSlot slot;
};

ExtensionState& State() {
  static ExtensionState state;
  return state;
}

void InitializeModules() {
  brask::InitializeCodeSiteInterface();
  services::InitializeServices();
  brask::SetLogVerbosity(
      {TLogCategory::lcWarning, TLogCategory::lcError, TLogCategory::lcException});
}

// The log file stays, for the requests that come too late.
void FinalizeModules() {
  FinalizeRunUtil();
  services::FinalizeServices();
  brask::FinalizeSyncObjs();
  platform::CodeSite().Disconnect();
}

services::RunnerIdentity FindRunnerIdentity() {
  const std::u16string path = brask::ModuleFileNameNoPrefix();
  services::RunnerIdentity runner = services::GetRunnerID(path);
  if (!runner.errorText.empty()) brask::LogWarning(runner.errorText);
  brask::SetLogVerbosityFromText(runner.loggingLevel);
  if (runner.id.empty()) runner.id = u"unknown";
  brask::LogNote(platform::Format(u"%s gives gRunnerID %s and iRunnerIDNumber %d", path, runner.id,
                                  runner.ordinal));
  return runner;
}

std::unique_ptr<RequestDriver> InitRunner() {
  const auto startTime = std::chrono::steady_clock::now();
  platform::RevertToProcessIdentity();
  InitializeModules();
  const services::RunnerIdentity runner = FindRunnerIdentity();
  auto driver = std::make_unique<RequestDriver>(runner.id, runner.ordinal, startTime);
  try {
    driver->Runner().DoUpdate();
  } catch (const std::exception& error) {
    // Requests try again, and get "500 VLStarting" until the file is mended.
    platform::CodeSite().SendError(u"The list of applications cannot be loaded: " +
                                   platform::MessageOf(error));
  }
  services::GetIPCFolder();
  return driver;
}

// Whatever the verbosity. Without a configuration the log lies beside the library, where a web
// server seldom may write, so the reason goes to the default shared log as well.
void LogFailedStart(const std::exception& error) {
  const std::u16string reason = u"The runner cannot start: " + platform::MessageOf(error);
  platform::CodeSite().SendError(reason);
  if (!brask::GetLogFolder().empty()) return;
  const std::u16string folder = services::DefaultSharedLogFolder();
  platform::CreateFolders(folder);
  services::StartSharedLog(folder);
  platform::CodeSite().SendError(reason);
}

bool Start() {
  ExtensionState& state = State();
  const std::lock_guard lock(state.lifeLock);
  if (state.RunnerInitialized) {
    brask::LogWarning(u"attempt to re-init");
    return true;
  }
  try {
    state.slot.Install(InitRunner());
    state.RunnerInitialized = true;
  } catch (const std::exception& error) {
    LogFailedStart(error);
    FinalizeModules();
    brask::FinalizeCodeSiteInterface();
    brask::FinalizeLoggingBase();
  }
  return state.RunnerInitialized;
}

void Stop() {
  ExtensionState& state = State();
  const std::lock_guard lock(state.lifeLock);
  if (!state.slot.Remove()) return;
  FinalizeModules();
  platform::CodeSite().LetGoOfFile();
}

// What is caught here has got past every handler that could log it: memory has run out.
template <typename Result, typename Work>
Result OrElse(Result fallback, Work work) noexcept {
  try {
    return work();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

Bool GetExtensionVersion(platform::isapi::HSE_VERSION_INFO* version) noexcept {
  return OrElse(platform::isapi::kFalse, [version] {
    *version = {.dwExtensionVersion = kExtensionVersion};
    platform::Utf8(ExtensionDescription())
        .copy(version->lpszExtensionDesc, std::size(version->lpszExtensionDesc) - 1);
    return Start() ? platform::isapi::kTrue : platform::isapi::kFalse;
  });
}

HseStatus HttpExtensionProc(ControlBlock* block) noexcept {
  return OrElse(HseStatus::Error, [block] {
    const DriverSlot::Loan loan = State().slot.Borrow();
    return loan.driver ? loan.driver->Serve(*block) : RequestDriver::Refuse();
  });
}

Bool TerminateExtension(uint32_t /*flags*/) noexcept {
  return OrElse(platform::isapi::kTrue, [] {
    Stop();
    return platform::isapi::kTrue;
  });
}

}  // namespace vlrun::isapi
