/*
 * Filters log calls by an atomic category mask and forwards those that pass to
 * platform::CodeSite(). The log file's state sits in one static object behind a mutex, and its
 * name is made of a base name and the current ten minutes. Initialization connects, sets the
 * destination and enables the logger; finalization undoes this in reverse. Rolling only tries the
 * mutex, so a thread that logs doesn't wait for another that is changing the file.
 */
#include "Brask/QM_CodeSiteInterface.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "Brask/QM_LoggingBase.h"
#include "Brask/ucPos.h"
#include "Brask/ucString.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace brask {
namespace {

using platform::CodeSite;
using platform::Concat;
using platform::DateTime;
using enum TLogCategory;

constexpr int32_t kEverything = TLogCategories{lcAll}.Mask();
constexpr platform::LogColour kRed = 0x0000FF;

// Initialized at compile time, so a log call from the constructor of another static object already
// finds a valid mask.
constinit std::atomic<int32_t> gVerbosityMask = kEverything;

struct LogFile {
  // Guards the other members and every change of the logger's destination. Only set-up and teardown
  // wait for it.
  std::mutex busy;
  // True from CreateLogFileDestination to FreeLogFileDestination. While it is false, rolling and
  // SetLogFileLocation leave the logger's destination alone.
  bool exists = false;
  std::u16string baseName;
  // The ten minutes that the file is named for. Also read without the lock, to skip a needless
  // roll.
  std::atomic<DateTime> period = DateTime();
};

LogFile& TheLogFile() {
  static LogFile file;
  return file;
}

// Exception handlers, destructors and thread bodies log, and they do so when memory has run out.
template <typename Work>
void UnlessOutOfMemory(const Work& work) noexcept {
  // Swallows every std::exception, not only a failed allocation. Anything else thrown would end
  // the process, because the function is noexcept.
  try {
    work();
  } catch (const std::exception&) {
    // There is nowhere to say so.
  }
}

// Rounds down to a whole multiple of 600 seconds: 14:37:20 becomes 14:30:00. Two times in the same
// ten minutes thus compare equal.
DateTime PeriodOf(DateTime time) {
  using TenMinutes = std::chrono::duration<int64_t, std::ratio<600>>;
  return std::chrono::floor<TenMinutes>(time);
}

// The caller holds `file.busy`.
void NameLogFile(LogFile& file, DateTime period) {
  // Empty at first, after FreeLogFileDestination, and after SetLogFileLocation with an empty name.
  // The name found here is kept for later rolls.
  if (file.baseName.empty()) {
    file.baseName = platform::WithoutExtension(platform::FileNameOf(ThisModuleFileName()));
  }
  // The folder is read back from the logger, so it must have been set before the first call. Only
  // the file name changes with a roll.
  CodeSite().SetDestination({.FilePath = CodeSite().Destination().FilePath,
                             .FileName = LogFileNameAt(file.baseName, period),
                             .Active = true});
  // Stored last: if building the name or setting the destination raises, the old period stays and
  // the next roll tries again.
  file.period = period;
}

void CreateLogFileDestination() {
  if (gVerbosityMask == 0) return;
  LogFile& file = TheLogFile();
  // Taken before the lock inside GetLogFolder. Keep to this order: code that held the folder's
  // lock while waiting for this one could deadlock.
  const std::lock_guard guard(file.busy);
  const std::u16string folder = GetLogFolder();
  // Sets the folder alone, since NameLogFile takes it from the current destination and then adds
  // the file name.
  CodeSite().SetDestination({.FilePath = folder.empty() ? DefaultLogFolder() : folder});
  file.exists = true;
  NameLogFile(file, PeriodOf(platform::LocalNow()));
}

void FreeLogFileDestination() {
  LogFile& file = TheLogFile();
  const std::lock_guard guard(file.busy);
  CodeSite().SetDestination({});
  file.exists = false;
  file.baseName.clear();
  file.period = DateTime();
}

TLogCategories ParseCategories(std::u16string_view text) {
  // The added comma lets the last word end like the others. "Info,Error" becomes "Info,Error,", in
  // which "info," and "error," are found, while "infotype," doesn't count as "info,".
  const std::u16string list = Concat(text, u',');
  const auto has = [&](std::u16string_view word) { return PosCI(word, list) > 0; };
  // "all" is tested before "none" and wins when both are present. A text with only unknown words
  // falls through to an empty set, whose mask is 0 and which silences the log.
  if (text.empty() || text == u"," || has(u"all,")) return {lcAll};
  if (has(u"none,")) return {};

  constexpr std::pair<std::u16string_view, TLogCategory> kWords[] = {
      {u"info,", lcInfo},         {u"infotype,", lcInfoType}, {u"note,", lcNote},
      {u"warning,", lcWarning},   {u"error,", lcError},       {u"exception,", lcException},
      {u"enterexit", lcEnterExit}};
  TLogCategories categories;
  for (const auto& [word, category] : kWords) {
    if (has(word)) categories.Include(category);
  }
  return categories;
}

}  // namespace

void InitializeCodeSiteInterface() {
  CodeSite().ConnectUsingTcp();
  CreateLogFileDestination();
  CodeSite().SetEnabled(true);
}

void FinalizeCodeSiteInterface() {
  // Zero comes first, so that new calls are turned away while the logger is taken down. The full
  // mask returns only after the disconnection.
  gVerbosityMask = 0;
  CodeSite().SetEnabled(false);
  FreeLogFileDestination();
  CodeSite().Disconnect();
  gVerbosityMask = kEverything;
}

int32_t LogVerbosityMask() { return gVerbosityMask; }

int32_t SetLogVerbosity(TLogCategories categories) {
  // One atomic step, so that of two threads that set the mask at once each gets back the value it
  // really replaced.
  return gVerbosityMask.exchange(categories.Mask());
}

void SetLogVerbosityFromText(std::u16string_view text) { SetLogVerbosity(ParseCategories(text)); }

bool IsLogged(TLogCategory category) {
  // For lcError, the fifth category, this is 32. For lcAll it is 254, so the test then asks that
  // every category be on. The relaxed load is enough because the mask doesn't announce any other
  // data.
  const int32_t bits = TLogCategories{category}.Mask();
  return (gVerbosityMask.load(std::memory_order_relaxed) & bits) == bits;
}

bool SetLogFileLocation(std::u16string_view folder, std::u16string_view baseName) {
  // Done before the lock is tried, so the folder is changed even when the result is false.
  SetLogFolder(folder);
  LogFile& file = TheLogFile();
  const std::unique_lock guard(file.busy, std::try_to_lock);
  if (!guard) return false;
  if (file.exists && !folder.empty()) {
    platform::LogFileDestination destination = CodeSite().Destination();
    destination.FilePath = platform::WithTrailingDelimiter(folder);
    CodeSite().SetDestination(destination);
  }
  file.baseName = baseName;
  // No current period equals this value, so the next roll gives the file its new name even within
  // the same ten minutes.
  file.period = DateTime();
  return true;
}

void RollLogFileName() {
  LogFile& file = TheLogFile();
  const DateTime period = PeriodOf(platform::LocalNow());
  // The usual way out, without the lock. At 14:39 the stored 14:30 still matches; at 14:40 it
  // doesn't, and the file is renamed.
  if (period == file.period.load()) return;
  // When another thread holds the lock, this one goes on with the present destination. The stored
  // period still differs unless that thread updates it, so a later call gets another chance.
  const std::unique_lock guard(file.busy, std::try_to_lock);
  if (guard && file.exists) UnlessOutOfMemory([&] { NameLogFile(file, period); });
}

std::u16string LogFileNameAt(std::u16string_view baseName, DateTime time) {
  return Concat(baseName, u'_', platform::FormatDateTime(u"yyyy-mm-dd-hhnn", PeriodOf(time)),
                u".csl");
}

void LogNote(std::u16string_view msg) {
  if (IsLogged(lcNote)) CodeSite().SendNote(msg);
}

void LogInfo(std::u16string_view msg, std::u16string_view value) {
  if (!IsLogged(lcInfo)) return;
  // An empty value is treated as no value, even when the caller passes it explicitly.
  if (value.empty()) {
    CodeSite().Send(msg);
  } else {
    CodeSite().Send(msg, value);
  }
}

void LogInfoType(int32_t msgType, std::u16string_view msg, std::u16string_view value) {
  if (!IsLogged(lcInfoType)) return;
  if (value.empty()) {
    CodeSite().Send(msgType, msg);
  } else {
    CodeSite().Send(msgType, msg, value);
  }
}

void LogWarning(std::u16string_view msg) {
  if (IsLogged(lcWarning)) CodeSite().SendWarning(msg);
}

void LogError(std::u16string_view msg) {
  if (IsLogged(lcError)) CodeSite().SendError(msg);
}

void LogException(const std::exception& error) {
  if (IsLogged(lcException)) CodeSite().SendException(error);
}

void LogEnterMethod(std::u16string_view sender, std::u16string_view methodName) {
  if (IsLogged(lcEnterExit)) CodeSite().EnterMethod(sender, methodName);
}

void LogExitMethod(std::u16string_view sender, std::u16string_view methodName) {
  if (IsLogged(lcEnterExit)) CodeSite().ExitMethod(sender, methodName);
}

void LogMultiLineText(std::u16string_view msg, std::u16string_view text) {
  if (!IsLogged(lcInfo)) return;
  // Building the replaced text allocates, so it happens inside the guard: if it fails, the message
  // is dropped and the caller goes on.
  UnlessOutOfMemory(
      [&] { CodeSite().Send(msg, ReplaceAllCI(text, platform::kCrLf, u"\u25C0\u2028\r\n")); });
}

void RollAndLogWarning(std::u16string_view msg, std::u16string_view /*context*/) {
  // Tested before the roll, so a suppressed message costs neither a look at the clock nor a change
  // of file.
  if (!IsLogged(lcWarning)) return;
  RollLogFileName();
  CodeSite().SendWarning(msg);
}

void RollAndLogError(std::u16string_view msg, std::u16string_view /*context*/) {
  if (!IsLogged(lcError)) return;
  RollLogFileName();
  CodeSite().SendError(msg);
}

void LogMethodException(std::u16string_view sender, std::u16string_view methodName,
                        const std::exception& error) {
  if (!IsLogged(lcException)) return;
  // LogError applies its own category: with lcException on and lcError off, only the exception is
  // sent. The exception goes out separately below, so it isn't lost when the name cannot be built.
  UnlessOutOfMemory([&] { LogError(platform::MethodOf(sender, methodName)); });
  CodeSite().SendException(error);
}

void LogProgrammerError(std::u16string_view msg) {
  if (gVerbosityMask == 0) return;
  UnlessOutOfMemory([&] { CodeSite().SendError(Concat(u"Programmer Error·", msg), kRed); });
}

std::u16string IntToText(int32_t value) { return Concat(value); }

std::u16string Int64ToText(int64_t value) { return Concat(value); }

std::u16string ClientText(std::u16string_view text) {
  if (text.size() <= kLoggedClientTextLength) return std::u16string(text);
  size_t kept = kLoggedClientTextLength;
  // Looks at the last unit to be kept. If unit 200 is the first half of a pair, 199 units stay and
  // the mark follows them.
  if (platform::IsHighSurrogate(text[kept - 1])) --kept;
  return Concat(text.substr(0, kept), kCutMark);
}

}  // namespace brask
