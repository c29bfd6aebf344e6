#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "vlrun/isapi/isapiIntf.h"

namespace vlrun::isapi {

// Takes each request through the runner's tasks, and turns any failure into an answer. Safe on any
// thread; it must not be destroyed while it serves.
class RequestDriver {
 public:
  // Creates the runner; raises when the configuration cannot be found.
  RequestDriver(std::u16string_view runnerID, int32_t runnerOrdinal,
                std::chrono::steady_clock::time_point startTime);

  TVelmorRunnerISAPI& Runner() { return ISAPIRunner; }

  // Returns what HttpExtensionProc must. It does not wait for the application.
  platform::isapi::HseStatus Serve(ControlBlock& block);

  // The same for a request that finds no runner.
  static platform::isapi::HseStatus Refuse();

 private:
  class Call;

  TVelmorRunnerISAPI ISAPIRunner;
  const std::chrono::steady_clock::time_point ExtensionStartTime;
  RequestCounter fRequestCounter;
  std::atomic<uint32_t> LastLogRollTick = 0;
};

}  // namespace vlrun::isapi
