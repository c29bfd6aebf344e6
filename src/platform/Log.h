// The log back end. Each message becomes one UTF-8 line (time, process, thread, kind, text) that is
// appended to the log file and sent to a collector on the local machine, when one listens:
//
//   2026-12-26T16:30:00.123 4711 4712 WARNING text
//
// A value follows the text as " = value"; a message type or a colour follows the kind, as in
// "INFO/28" and "ERROR/#FF0000". Line breaks and other controls are written \r, \n, \t or \u001B.
//
// Everything is safe on any thread. Sending never raises, leaves SystemErrorCode as it was, and
// never waits for the collector, which misses whole lines when it falls behind.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint16_t kCollectorPort = 3434;

// A colour as 0xBBGGRR.
using LogColour = uint32_t;

// Where the log file is. It is created by its first line; several processes may share it.
struct LogFileDestination {
  std::u16string FilePath;  // a folder, with its delimiter
  std::u16string FileName;
  bool Active = false;

  bool operator==(const LogFileDestination&) const = default;
};

// A method as the log names it: "sender.methodName", or the name alone for an empty sender.
std::u16string MethodOf(std::u16string_view sender, std::u16string_view methodName);

class AppendOnlyFile;
class LogCollector;

class Logger {
 public:
  Logger();
  ~Logger();

  // Nothing is logged while this is off, as it is at first.
  void SetEnabled(bool enabled);

  // Replaces any earlier connection. A collector that starts later is still found.
  void ConnectUsingTcp(uint16_t port = kCollectorPort);
  // When this returns, the logger holds no socket and runs no thread.
  void Disconnect();

  // Gives back the open file and the memory of the destination, so that the module can be unloaded.
  // Lines that still come go to the same file, which is opened for each.
  void LetGoOfFile();

  // Touches no file when the destination stays the same.
  void SetDestination(const LogFileDestination& destination);
  LogFileDestination Destination() const;

  void Send(std::u16string_view msg);
  void Send(std::u16string_view msg, std::u16string_view value);
  void Send(int32_t msgType, std::u16string_view msg);
  void Send(int32_t msgType, std::u16string_view msg, std::u16string_view value);
  void SendNote(std::u16string_view msg);
  void SendWarning(std::u16string_view msg);
  void SendError(std::u16string_view msg, std::optional<LogColour> colour = std::nullopt);
  void SendException(const std::exception& error);

  // `sender` is a class name, or empty.
  void EnterMethod(std::u16string_view sender, std::u16string_view methodName);
  void ExitMethod(std::u16string_view sender, std::u16string_view methodName);

 private:
  template <typename Describe>
  void Log(const Describe& describe) noexcept;
  void Deliver(std::string_view line);

  std::atomic<bool> fEnabled = false;
  mutable std::mutex fLock;  // over the rest
  LogFileDestination fDestination;
  std::unique_ptr<AppendOnlyFile> fFile;
  std::array<char16_t, 1024> fFormerFile{};  // ends with a zero; empty for a name too long
  std::unique_ptr<LogCollector> fCollector;
};

// The one logger of this module. Most code goes through the gates of QM_CodeSiteInterface.h.
// It is never destroyed: Disconnect and LetGoOfFile give back all that it holds.
Logger& CodeSite();

}  // namespace platform
