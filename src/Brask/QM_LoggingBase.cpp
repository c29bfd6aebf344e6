/*
 * Holds the process's log folder in one static object behind a mutex, and appends time-stamped
 * lines to a testing log named for the module and the day. An empty folder means the default,
 * which is filled in when the first testing-log name is built. Writing runs between two optional
 * hooks, and its failures end here, since this log has no other to report to.
 */
#include "Brask/QM_LoggingBase.h"

#include <mutex>

#include "Brask/ucFile.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace brask {
namespace {

using platform::Concat;
using platform::FormatDateTime;

struct LogFolder {
  std::mutex lock;
  std::u16string path;
};

LogFolder& TheLogFolder() {
  static LogFolder folder;
  return folder;
}

// Tests and fills the folder under a single lock, so the default cannot overwrite a folder that
// another thread sets in between. GetLogFolder, in contrast, returns an empty folder as it is.
std::u16string SettleLogFolder() {
  LogFolder& folder = TheLogFolder();
  const std::lock_guard guard(folder.lock);
  if (folder.path.empty()) folder.path = DefaultLogFolder();
  return folder.path;
}

// Takes the pointer by value, so the atomic hook is loaded once: the pointer tested is the one
// called, even if another thread clears the hook meanwhile.
void RunHook(void (*hook)()) {
  if (hook != nullptr) hook();
}

}  // namespace

void SetLogFolder(std::u16string_view folder) {
  const std::lock_guard guard(TheLogFolder().lock);
  TheLogFolder().path = platform::WithTrailingDelimiter(folder);
}

std::u16string GetLogFolder() {
  const std::lock_guard guard(TheLogFolder().lock);
  return TheLogFolder().path;
}

std::u16string DefaultLogFolder() {
  return std::u16string(platform::FolderOf(platform::ModuleFileName()));
}

void TLogFileWriteHooks::RunAround(const std::function<void()>& write) const {
  // Outside the try block: if this hook raises, neither `write` nor the second hook runs.
  RunHook(before);
  try {
    write();
  } catch (...) {
    RunHook(after);
    throw;
  }
  RunHook(after);
}

std::u16string TestingLogFileName(std::u16string_view ext) {
  const std::u16string name =
      Concat(platform::WithoutExtension(platform::FileNameOf(platform::ModuleFileName())), ext);
  // The name is split again to put the date before its last extension: "Brisel.testing.log" gives
  // "Brisel.testing", then ".180529", then ".log".
  return Concat(SettleLogFolder(), platform::WithoutExtension(name), u'.',
                FormatDateTime(u"yymmdd", platform::LocalNow()), platform::ExtensionOf(name));
}

void WriteTestingLogLine(std::u16string_view kind, std::u16string_view where,
                         std::u16string_view text) {
  // Covers the hooks and the building of the name and text as well as the write.
  try {
    LogFileWriteHooks.RunAround([&] {
      const std::u16string time = FormatDateTime(u"yyyy-MMM-dd hh:nn:ss:zzz", platform::LocalNow());
      AppendStringToFileUTF16(
          TestingLogFileName(u".testing.log"),
          Concat(time, u"\t(", kind, u")\t", where, u'\t', text, platform::kCrLf));
    });
  } catch (const std::exception&) {
    // This is the log of last resort: there is nowhere left to report to.
  }
}

void FinalizeLoggingBase() { SetLogFolder({}); }

}  // namespace brask
