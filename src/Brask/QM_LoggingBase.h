// The log folder, and the testing log: a plain file, one a day, for failures of the file routines.
// Safe on any thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace brask {

// The log folder is empty, which stands for DefaultLogFolder, or ends in a delimiter.
void SetLogFolder(std::u16string_view folder);
std::u16string GetLogFolder();

// The folder of this module's own file, with its delimiter.
std::u16string DefaultLogFolder();

// Optional procedures that run around each testing-log line and each attempt of AppendToLog.
struct TLogFileWriteHooks {
  std::atomic<void (*)()> before = nullptr;
  std::atomic<void (*)()> after = nullptr;

  // The second hook runs also when `write` raises.
  void RunAround(const std::function<void()>& write) const;
};
inline constinit TLogFileWriteHooks LogFileWriteHooks;

// For ".testing.log" and the module Brisel.dll: "Brisel.testing.180529.log" in the log folder,
// which is first set to its default when it is empty.
std::u16string TestingLogFileName(std::u16string_view ext);

// Never raises: a line that cannot be written is dropped.
void WriteTestingLogLine(std::u16string_view kind, std::u16string_view where,
                         std::u16string_view text);

// Clears the log folder.
void FinalizeLoggingBase();

}  // namespace brask
