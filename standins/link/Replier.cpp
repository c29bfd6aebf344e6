#include "link/Replier.h"

#include "Brask/ucSystem.h"
#include "platform/File.h"
#include "services/vlxpUtilsHub.h"

namespace standin {

using services::TvlipcNewRec;

namespace {

constexpr std::chrono::seconds kPatience{10};

std::string RecordBlock(const TvlipcNewRec& request, bool isVLR, int32_t status) {
  return BlockOf(services::TvlipcReplyRec{.RPID = static_cast<int32_t>(request.ReplyToRPID),
                                          .RunnerKey = request.RunnerKey,
                                          .RefNo = request.RefNo,
                                          .InternalAddress = request.InternalAddress,
                                          .ReplyIsVLR = isVLR,
                                          .ReplyStatusNo = status}
                     .RRToString());
}

void RemoveFiles(const std::vector<std::u16string>& files) {
  for (const std::u16string& file : files) platform::RemoveFile(file);
}

}  // namespace

std::string ReplyBlock(const TvlipcNewRec& request, int32_t httpStatus) {
  return RecordBlock(request, /*isVLR=*/false, httpStatus);
}

std::string ReplyBlock(const TvlipcNewRec& request, VLRStatus status) {
  return RecordBlock(request, /*isVLR=*/true, static_cast<int32_t>(status));
}

void Replier::Send(const TvlipcNewRec& request, const std::string& bytes,
                   const std::vector<std::u16string>& files) {
  if (bytes.empty() || Settle(request, bytes, files)) return;
  fScheduler.Retry(
      kPatience, [=, this] { return Settle(request, bytes, files); }, [=] { RemoveFiles(files); });
}

// True when the bytes are sent, or their runner is gone.
bool Replier::Settle(const TvlipcNewRec& request, std::string_view bytes,
                     const std::vector<std::u16string>& files) {
  const auto runnerRuns = [&] { return brask::IsProcessRunning(request.ReplyToRPID); };
  if (!runnerRuns()) {
    RemoveFiles(files);
    return true;
  }
  const int32_t port = services::CalcARPort(request.RunnerSlot, /*appIDNum=*/1);
  const std::lock_guard guard(fLock);
  return fPorts.try_emplace(port, port).first->second.Send(bytes, runnerRuns);
}

}  // namespace standin
