#include "platform/Log.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <new>
#include <utility>

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Escape.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace platform {

// The connection to the collector. It has no thread: what the socket does not take at once waits in
// a backlog, which moves on with the next line.
class LogCollector {
 public:
  explicit LogCollector(uint16_t port) : fPort(port) { Connect(); }
  ~LogCollector() { Flush(); }

  void Send(std::string_view line) {
    if (fBacklog.size() >= kBacklogLimit) Flush();
    if (fBacklog.size() >= kBacklogLimit) return;
    if (Offer(line) || Clock::now() < fNextAttempt) return;
    Connect();
    Offer(line);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReconnectInterval{1};
  static constexpr size_t kBacklogLimit = 64 * 1024;  // the last line may go beyond it

  void Connect() {
    fSocket.emplace(fPort);
    fNextAttempt = Clock::now() + kReconnectInterval;
  }

  // False when there is no connection, or it turns out to be broken.
  bool Offer(std::string_view line) {
    if (fSocket) fBacklog += line;
    Flush();
    return fSocket.has_value();
  }

  void Flush() {
    if (!fSocket || fBacklog.empty()) return;
    const std::optional<size_t> sent = fSocket->Send(fBacklog);
    if (!sent) fSocket.reset();
    // The backlog may begin in mid-line, so it ends with its connection.
    fBacklog.erase(0, sent.value_or(fBacklog.size()));
    if (fBacklog.empty() && fBacklog.capacity() > kBacklogLimit) fBacklog.shrink_to_fit();
  }

  const uint16_t fPort;
  std::optional<LoopbackSocket> fSocket;
  Clock::time_point fNextAttempt;
  std::string fBacklog;
};

namespace {

std::string LineOf(std::u16string_view message) {
  std::u16string line = Concat(FormatDateTime(u"yyyy-mm-ddThh:nn:ss.zzz", LocalNow()), u' ',
                               CurrentProcessId(), u' ', CurrentThreadId(), u' ');
  line.reserve(line.size() + message.size() + 1);
  for (const char16_t c : message) AppendPrintable(line, c);
  line += u'\n';
  return Utf8(line);
}

std::u16string ColourSuffix(std::optional<LogColour> colour) {
  if (!colour) return {};
  std::u16string suffix = u"/#";
  for (const int shift : {0, 8, 16}) AppendHex(suffix, *colour >> shift, 2);
  return suffix;
}

}  // namespace

std::u16string MethodOf(std::u16string_view sender, std::u16string_view methodName) {
  return Concat(sender, sender.empty() ? u"" : u".", methodName);
}

Logger::Logger() = default;
Logger::~Logger() = default;

void Logger::SetEnabled(bool enabled) { fEnabled = enabled; }

void Logger::ConnectUsingTcp(uint16_t port) {
  const std::lock_guard lock(fLock);
  fCollector = std::make_unique<LogCollector>(port);
}

void Logger::Disconnect() {
  const std::lock_guard lock(fLock);
  fCollector.reset();
}

void Logger::LetGoOfFile() {
  const std::lock_guard lock(fLock);
  const LogFileDestination former = std::exchange(fDestination, {});
  const std::u16string name = former.FilePath + former.FileName;
  fFormerFile = {};
  if (former.Active && name.size() < fFormerFile.size()) name.copy(fFormerFile.data(), name.size());
  fFile.reset();
}

void Logger::SetDestination(const LogFileDestination& destination) {
  const std::lock_guard lock(fLock);
  if (destination == fDestination) return;
  // A swap frees the old texts, where an assignment would keep their memory.
  LogFileDestination other = destination;
  std::swap(fDestination, other);
  fFile.reset();
}

LogFileDestination Logger::Destination() const {
  const std::lock_guard lock(fLock);
  return fDestination;
}

// `describe` gives the kind and the text; it runs only when the line is wanted.
template <typename Describe>
void Logger::Log(const Describe& describe) noexcept {
  if (!fEnabled) return;
  const uint32_t callersError = SystemErrorCode();
  try {
    Deliver(LineOf(describe()));
  } catch (const std::exception&) {
    // Out of memory, and nowhere to say so.
  }
  SetSystemErrorCode(callersError);
}

void Logger::Deliver(std::string_view line) {
  const std::lock_guard lock(fLock);
  if (fDestination.Active) {
    if (!fFile) fFile = AppendOnlyFile::Open(fDestination.FilePath + fDestination.FileName);
    if (fFile && !fFile->Append(line)) fFile.reset();  // the next line opens it anew
  } else if (fFormerFile.front() != 0) {
    if (const auto file = AppendOnlyFile::Open(fFormerFile.data())) file->Append(line);
  }
  if (fCollector) fCollector->Send(line);
}

void Logger::Send(std::u16string_view msg) {
  Log([&] { return Concat(u"INFO ", msg); });
}

void Logger::Send(std::u16string_view msg, std::u16string_view value) {
  Log([&] { return Concat(u"INFO ", msg, u" = ", value); });
}

void Logger::Send(int32_t msgType, std::u16string_view msg) {
  Log([&] { return Concat(u"INFO/", msgType, u' ', msg); });
}

void Logger::Send(int32_t msgType, std::u16string_view msg, std::u16string_view value) {
  Log([&] { return Concat(u"INFO/", msgType, u' ', msg, u" = ", value); });
}

void Logger::SendNote(std::u16string_view msg) {
  Log([&] { return Concat(u"NOTE ", msg); });
}

void Logger::SendWarning(std::u16string_view msg) {
  Log([&] { return Concat(u"WARNING ", msg); });
}

void Logger::SendError(std::u16string_view msg, std::optional<LogColour> colour) {
  Log([&] { return Concat(u"ERROR", ColourSuffix(colour), u' ', msg); });
}

void Logger::SendException(const std::exception& error) {
  Log([&] { return Concat(u"EXCEPTION ", MessageOf(error)); });
}

void Logger::EnterMethod(std::u16string_view sender, std::u16string_view methodName) {
  Log([&] { return Concat(u"ENTER ", MethodOf(sender, methodName)); });
}

void Logger::ExitMethod(std::u16string_view sender, std::u16string_view methodName) {
  Log([&] { return Concat(u"EXIT ", MethodOf(sender, methodName)); });
}

// A destructor would run under the loader lock, where no socket may be touched, and possibly while
// other threads still log.
Logger& CodeSite() {
  alignas(Logger) static std::array<std::byte, sizeof(Logger)> storage;
  static Logger& logger = *new (storage.data()) Logger;
  return logger;
}

}  // namespace platform
