// Brings replies to the runners' answer ports.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/Port.h"
#include "link/Scheduler.h"
#include "services/vlxpCommTypes.h"

namespace standin {

// The statuses of the framework that the stand-ins give.
enum class VLRStatus : int32_t { NotRunning = -2, Error = -4, Covered = -9, Busy = -16 };

// The block with the REPLY record for a request.
std::string ReplyBlock(const services::TvlipcNewRec& request, int32_t httpStatus);
std::string ReplyBlock(const services::TvlipcNewRec& request, VLRStatus status);

// Safe on any thread.
class Replier {
 public:
  // A runner opens its port only after it has written its first request, so bytes that cannot be
  // sent now are tried again in the background. When they never arrive, `files` are removed.
  void Send(const services::TvlipcNewRec& request, const std::string& bytes,
            const std::vector<std::u16string>& files = {});

 private:
  bool Settle(const services::TvlipcNewRec& request, std::string_view bytes,
              const std::vector<std::u16string>& files);

  std::mutex fLock;
  std::map<int32_t, PortSender> fPorts;
  Scheduler fScheduler;
};

}  // namespace standin
