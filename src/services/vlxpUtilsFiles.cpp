#include "services/vlxpUtilsFiles.h"

#include <chrono>
#include <optional>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucSystem.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlxpGlobal.h"

namespace services {

using platform::Concat;

namespace {

constexpr std::u16string_view kReplyFilePrefix = u"http-";
constexpr std::chrono::seconds kHeartbeatLife{90};
constexpr int kGo2PIDAttempts = 2;

// A file whose time cannot be read is not stale.
bool IsStaleHeartbeat(std::u16string_view fileName) {
  const auto written = platform::FileWriteTime(fileName);
  if (!written) {
    brask::LogMethodException({}, u"CountRunning", platform::EOSError(platform::SystemErrorCode()));
    return false;
  }
  // Whole seconds count. The file's time is only compared, as it may be too far off to subtract.
  const auto tooFar = kHeartbeatLife + std::chrono::seconds(1);
  const auto now = std::chrono::system_clock::now();
  return *written <= now - tooFar || *written >= now + tooFar;
}

// 0 from a file that is too short; nothing when it cannot be read.
std::optional<uint32_t> ReadPID(std::u16string_view fileName) {
  platform::FileStream file(fileName, platform::FileMode::Read, platform::FileShare::ReadWrite);
  for (int attempt = 0; attempt < kGo2PIDAttempts; ++attempt) {
    try {
      file.SetPosition(0);
      uint32_t pid = 0;
      return file.Read(&pid, sizeof pid) == sizeof pid ? pid : 0;
    } catch (const std::exception& error) {
      brask::LogMethodException({}, u"Go2PIDfromFile", error);
    }
  }
  return std::nullopt;
}

}  // namespace

std::u16string IPCFileBaseName(uint32_t replyToRPID, int32_t runnerKey, int32_t runnerSlot,
                               int32_t refNo) {
  return Concat(GetIPCFolder(), kReplyFilePrefix, static_cast<int32_t>(replyToRPID), u'-',
                runnerKey, u'-', runnerSlot, u'-', refNo);
}

std::u16string IPCOutFileName(std::u16string_view appID, int32_t refNo) {
  return Concat(GetIPCFolder(), kReplyFilePrefix, appID, u"-0-", refNo, kContentExtension);
}

int32_t CountRunning(std::u16string_view appID, bool prune) {
  const std::u16string& folder = GetIPCFolder();
  int32_t count = 0;
  for (const auto& name :
       platform::ListFiles(folder, Concat(kHeartbeatPrefix, appID, u"-*", kHeartbeatExtension))) {
    if (prune && IsStaleHeartbeat(folder + name)) {
      platform::RemoveFile(folder + name);
    } else {
      ++count;
    }
  }
  return count;
}

uint32_t Go2PIDfromFile(std::u16string_view sessionsFolder, std::u16string_view session,
                        std::u16string_view appID) {
  const std::u16string fileName = Go2PIDFileName(sessionsFolder, session, appID);
  if (!platform::FileExists(fileName)) return 0;
  const std::optional<uint32_t> pid = ReadPID(fileName);
  if (!pid) return 0;
  if (brask::IsProcessRunning(*pid)) return *pid;
  platform::RemoveFile(fileName);
  return 0;
}

}  // namespace services
