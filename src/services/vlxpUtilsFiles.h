// The files that the hub and the applications leave for the runner. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace services {

// What follows the base name of a job's reply files: the prologue, with the status and the header
// lines, and the content.
inline constexpr std::u16string_view kPrologueExtension = u".prol";
inline constexpr std::u16string_view kContentExtension = u".out";

// The full name of a job's reply files, before their extension.
std::u16string IPCFileBaseName(uint32_t replyToRPID, int32_t runnerKey, int32_t runnerSlot,
                               int32_t refNo);

// The content file of a reply that the hub gives by itself.
std::u16string IPCOutFileName(std::u16string_view appID, int32_t refNo);

// An instance of an application shows that it runs by a file in the IPC folder that it keeps fresh:
// kHeartbeatPrefix, its AppID, "-", any text, and kHeartbeatExtension.
inline constexpr std::u16string_view kHeartbeatPrefix = u"heartbeat-";
inline constexpr std::u16string_view kHeartbeatExtension = u".beat";

// The number of an application's heartbeat files. With `prune`, those whose time is more than 90
// seconds off are deleted and not counted. Raises when the IPC folder cannot be listed.
int32_t CountRunning(std::u16string_view appID, bool prune);

// The running process that a session is tied to, or 0. A go2pid file that names none is deleted.
// Raises when the file is there and cannot be opened.
uint32_t Go2PIDfromFile(std::u16string_view sessionsFolder, std::u16string_view session,
                        std::u16string_view appID);

}  // namespace services
