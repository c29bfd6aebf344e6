// The logging front: procedures gated by one process-wide verbosity mask, and the log file, whose
// name changes every ten minutes. What must pass whatever the mask goes to platform::CodeSite().
//
// Safe on any thread, except that Initialize and Finalize must not run beside each other. Logging
// and rolling never raise. A `sender` is a class name, or empty for none.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace brask {

enum class TLogCategory : uint8_t {
  lcNote,
  lcInfo,
  lcInfoType,
  lcWarning,
  lcError,
  lcException,
  lcEnterExit,
  lcAll
};

class TLogCategories {
 public:
  constexpr TLogCategories(std::initializer_list<TLogCategory> categories = {}) {
    for (const TLogCategory category : categories) Include(category);
  }

  constexpr void Include(TLogCategory category) { fBits |= 1U << static_cast<int>(category); }
  constexpr bool Contains(TLogCategory category) const {
    return (fBits >> static_cast<int>(category) & 1) != 0;
  }

  // As a verbosity mask: 2 for lcNote, 4 for lcInfo and so on; 254 with lcAll.
  constexpr int32_t Mask() const { return Contains(TLogCategory::lcAll) ? 254 : fBits << 1; }

 private:
  uint8_t fBits = 0;
};

// Connects the logger to the collector, points it at a log file in the log folder and enables it.
// Nothing is logged before this.
void InitializeCodeSiteInterface();

// Disables the logger and closes its file and its socket. The mask and the base name are then
// as at load, so that logging can be initialized again.
void FinalizeCodeSiteInterface();

// 254, everything, at load.
int32_t LogVerbosityMask();

// Returns the previous mask.
int32_t SetLogVerbosity(TLogCategories categories);

// From a comma-separated list of "all", "none", "info", "infotype", "note", "warning", "error",
// "exception" and "enterexit". An empty text means all.
void SetLogVerbosityFromText(std::u16string_view text);

// Whether the mask lets `category` pass. One load: ask before building a message on a hot path.
bool IsLogged(TLogCategory category);

// Sets the log folder, the log file's folder (unless `folder` is empty) and its base name, which
// takes effect at the next roll; an empty one is taken from the module's name. False, with only the
// log folder set, when it meets a roll or another change in progress.
bool SetLogFileLocation(std::u16string_view folder, std::u16string_view baseName);

// Points the logger at the file of the current ten minutes. Never waits, loses no message, and
// only reads the clock while the name stays.
void RollLogFileName();

// For "Brisel" at 14:37 on 29 May 2018: "Brisel_2018-05-29-1430.csl".
std::u16string LogFileNameAt(std::u16string_view baseName, platform::DateTime time);

void LogNote(std::u16string_view msg);
void LogInfo(std::u16string_view msg, std::u16string_view value = {});
void LogInfoType(int32_t msgType, std::u16string_view msg, std::u16string_view value = {});
void LogWarning(std::u16string_view msg);
void LogError(std::u16string_view msg);
void LogException(const std::exception& error);
void LogEnterMethod(std::u16string_view sender, std::u16string_view methodName);
void LogExitMethod(std::u16string_view sender, std::u16string_view methodName);

// An info message in whose text each line end is marked.
void LogMultiLineText(std::u16string_view msg, std::u16string_view text);

// These roll the log file first. The context is not logged.
void RollAndLogWarning(std::u16string_view msg, std::u16string_view context = {});
void RollAndLogError(std::u16string_view msg, std::u16string_view context = {});

// For exception handlers: the error "sender.methodName", then the exception.
void LogMethodException(std::u16string_view sender, std::u16string_view methodName,
                        const std::exception& error);

// A call broke the rules of an interface. Passes unless the mask is 0.
void LogProgrammerError(std::u16string_view msg);

// Records nothing.
inline void LogDebugTrace(std::u16string_view /*text*/) {}

constexpr std::u16string_view BoolToText(bool value) { return value ? u"True" : u"False"; }
std::u16string IntToText(int32_t value);
std::u16string Int64ToText(int64_t value);

// Text that came from a client, fit for a log line: the first kLoggedClientTextLength characters,
// followed by kCutMark when there were more. A surrogate pair is never torn.
inline constexpr size_t kLoggedClientTextLength = 200;
inline constexpr std::u16string_view kCutMark = u"\u2026[cut]";
std::u16string ClientText(std::u16string_view text);

}  // namespace brask
