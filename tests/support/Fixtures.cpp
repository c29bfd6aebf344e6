/*
 * Gives a test its surroundings and takes them away again. TempFolder makes a folder under a
 * unique name and removes the whole tree at its end. LogCapture owns such a folder, points the
 * program's log at a file in it, and reads the messages back through ReadLogMessages, which serves
 * other log folders too. What other threads or processes do is awaited by polling with Eventually.
 */
#include "support/Fixtures.h"

#include <atomic>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"

namespace test {
namespace {

using platform::Concat;

void CreateFolders(std::u16string_view name) {
  if (!platform::CreateFolders(name)) throw platform::EOSError(platform::SystemErrorCode());
}

}  // namespace

TempFolder::TempFolder()
    : fPath(platform::WithTrailingDelimiter(platform::SystemTempFolder() +
                                            UniqueName(u"velmor-test"))) {
  CreateFolders(fPath);
}

TempFolder::~TempFolder() { platform::RemoveFolderTree(fPath); }

std::u16string TempFolder::Path(std::u16string_view relative) const {
  return Concat(fPath, relative);
}

std::u16string TempFolder::Write(std::u16string_view relative, std::string_view bytes) const {
  std::u16string name = Path(relative);
  // For a plain file name this is the temporary folder itself, so writing also brings back a
  // folder that has been removed.
  CreateFolders(platform::FolderOf(name));
  platform::FileStream file(name, platform::FileMode::Create, platform::FileShare::ReadWrite);
  file.WriteBuffer(bytes);
  return name;
}

std::string ReadBytes(std::u16string_view fileName) {
  platform::FileStream file(fileName, platform::FileMode::Read, platform::FileShare::ReadWrite);
  return file.ReadToEnd();
}

// The former value is read while the members are set up, before the body overwrites it. Two
// objects for one name must end in reverse order, because each puts back what it found.
ScopedEnvironment::ScopedEnvironment(std::u16string_view name, std::u16string_view value)
    : fName(name), fFormerValue(platform::EnvironmentValue(name)) {
  platform::SetEnvironmentValue(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { platform::SetEnvironmentValue(fName, fFormerValue); }

std::vector<std::string> ReadLogMessages(std::u16string_view folder) {
  // Sorted by the text of the time, which merges the files of several processes. Messages with
  // equal times keep the order in which they were read.
  std::multimap<std::string, std::string> byTime;
  for (const std::u16string& name : platform::ListFiles(folder, u"*")) {
    std::istringstream lines(ReadBytes(platform::WithTrailingDelimiter(folder) + name));
    // The blank after the third field is dropped and the rest of the line is kept whole: "T P H
    // WARNING a b" gives "WARNING a b".
    std::string time, process, thread, message;
    // A last line without its end is still being written.
    while (std::getline((lines >> time >> process >> thread).ignore(), message) && !lines.eof()) {
      byTime.emplace(time, message);
    }
  }
  std::vector<std::string> messages;
  for (auto& [time, message] : byTime) messages.push_back(std::move(message));
  return messages;
}

LogCapture::LogCapture() : fFormerDestination(platform::CodeSite().Destination()) {
  platform::CodeSite().SetDestination({fFolder.Path(), u"captured.log", true});
  platform::CodeSite().SetEnabled(true);
}

// This runs before the members are destroyed, so the log has left the folder when the folder is
// removed.
LogCapture::~LogCapture() { platform::CodeSite().SetDestination(fFormerDestination); }

std::vector<std::string> LogCapture::Messages() const { return ReadLogMessages(fFolder.Path()); }

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested at least once, even with a limit of zero, and once more after the last
  // sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Process ids come round again, and a killed test leaves its folders behind.
std::u16string UniqueName(std::u16string_view stem) {
  static const uint32_t run = std::random_device()();
  static std::atomic<uint32_t> count = 0;
  return Concat(stem, u'-', platform::CurrentProcessId(), u'-', run, u'-', ++count);
}

}  // namespace test
