#include "vlrun/runUtilUploads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "Brask/ucString.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Waits.h"
#include "services/vlcfg_Runner.h"

namespace vlrun {
namespace {

using namespace std::chrono_literals;
using platform::Concat;

constexpr int kProbeAttempts = 3;
constexpr int kCreateAttempts = 3;

// Applications may be bound by the traditional limit of Windows on a full name, which counts
// characters. Other file systems limit a bare name, in bytes.
constexpr size_t kLongestPath = 259;
constexpr size_t kLongestNameBytes = 255;
// The time stamp, the process id, the number and "_".
constexpr size_t kLongestPrefix = 17 + 10 + 10 + 1;

constinit std::atomic<int32_t> gUploadTimeoutMS = 0;

struct UploadFolder {
  std::mutex lock;
  bool ready = false;
  std::u16string path;  // empty when the folder cannot be written
  std::u16string errors;
};

UploadFolder& TheUploadFolder() {
  static UploadFolder folder;
  return folder;
}

// The reason why the file cannot be written and deleted; empty when it can.
std::u16string Probe(std::u16string_view fileName) {
  try {
    brask::WriteStringToFileUTF16(fileName, u"test");
    platform::SleepFor(1ms);
    if (!platform::RemoveFile(fileName)) throw platform::EOSError(platform::SystemErrorCode());
    return {};
  } catch (const std::exception& error) {
    return Concat(u"Runner reports error with file upload path: ", platform::MessageOf(error),
                  u" Fix the configuration file, stop/restart the web server,and try again.");
  }
}

// The caller holds the lock.
void SetUpOnce(UploadFolder& folder, std::u16string_view runnerID) {
  if (folder.ready) return;
  folder.path = services::GetRunnerUploadFolder(runnerID);
  const std::u16string probe =
      Concat(folder.path, u'a', runnerID, u'.', platform::CurrentProcessId(), u".safetodelete");
  for (int attempt = 1;; ++attempt) {
    std::u16string failure = Probe(probe);
    if (failure.empty()) break;
    folder.errors = std::move(failure);
    brask::RollAndLogWarning(folder.errors, u"SetUploadTempFilePath");
    if (attempt == kProbeAttempts || !platform::FolderExists(folder.path)) {
      folder.path.clear();
      break;
    }
    platform::SleepFor(200ms);
  }
  folder.ready = true;
}

std::u16string FolderForUploads(std::u16string_view runnerID) {
  UploadFolder& folder = TheUploadFolder();
  const std::lock_guard guard(folder.lock);
  SetUpOnce(folder, runnerID);
  return folder.path.empty() ? brask::GetTempFolder() : folder.path;
}

// As much of the beginning of `text` as fits, in whole characters.
std::u16string_view Fit(std::u16string_view text, size_t units, size_t bytes) {
  std::string utf8 = platform::Utf8(text.substr(0, units));
  const auto continuesCharacter = [&](size_t at) { return (utf8[at] & 0xC0) == 0x80; };
  if (utf8.size() > bytes) {
    while (continuesCharacter(bytes)) --bytes;
    utf8.resize(bytes);
  }
  text = text.substr(0, platform::Utf16(utf8).size());
  const bool endsInsidePair = !text.empty() && platform::IsHighSurrogate(text.back());
  return text.substr(0, text.size() - (endsInsidePair ? 1 : 0));
}

// Cuts before the extension where it can, so that the cut does not change the type of the file.
std::u16string CutToFit(std::u16string_view name, size_t units, size_t bytes) {
  std::u16string_view extension = platform::ExtensionOf(name);
  if (Fit(extension, units, bytes) != extension) extension = {};
  name.remove_suffix(extension.size());
  return Concat(Fit(name, units - extension.size(), bytes - platform::Utf8(extension).size()),
                extension);
}

// The last component of the client's name, as far as a file in `folder` can bear it.
std::u16string SafeFileName(std::u16string_view clientFileName, std::u16string_view folder) {
  const size_t units = kLongestPath - std::min(kLongestPath, folder.size() + kLongestPrefix);
  std::u16string name =
      CutToFit(platform::FileNameOf(clientFileName), units, kLongestNameBytes - kLongestPrefix);
  constexpr std::u16string_view kForbidden = u"<>\"|?*";
  std::ranges::replace_if(
      name, [&](char16_t c) { return c < u' ' || kForbidden.find(c) != kForbidden.npos; }, u'_');
  // Windows would drop these silently.
  if (name.ends_with(u'.') || name.ends_with(u' ')) name.back() = u'_';
  // In an entry of [Form File], "] " ends the file's name and the size follows.
  return brask::ReplaceAllCI(name, u"] ", u"_ ");
}

}  // namespace

int32_t UploadTimeoutMS() { return gUploadTimeoutMS; }

void SetUploadTimeoutMS(int32_t milliseconds) { gUploadTimeoutMS = milliseconds; }

void SetUploadTempFilePath(std::u16string_view runnerID) {
  UploadFolder& folder = TheUploadFolder();
  const std::lock_guard guard(folder.lock);
  SetUpOnce(folder, runnerID);
}

std::u16string GetUploadFolderErrors() {
  UploadFolder& folder = TheUploadFolder();
  const std::lock_guard guard(folder.lock);
  return folder.errors;
}

std::u16string MakeUploadTempFileName(std::u16string_view runnerID,
                                      std::u16string_view clientFileName) {
  const std::u16string folder = FolderForUploads(runnerID);
  const std::u16string safeName = SafeFileName(clientFileName, folder);
  const std::u16string stamp = platform::FormatDateTime(u"yyyymmddhhnnsszzz", platform::LocalNow());
  int failures = 0;
  for (int32_t number = 1;; ++number) {
    const std::u16string ours = Concat(folder, stamp, platform::CurrentProcessId(), number, u'_');
    std::u16string name = ours + safeName;
    if (platform::FileStream::TryOpen(name, platform::FileMode::CreateNew,
                                      platform::FileShare::Read)) {
      return name;
    }
    // Windows denies access to the name of a file that is being deleted, so any error may mean that
    // the name is taken.
    const uint32_t code = platform::SystemErrorCode();
    if (!platform::IsAlreadyExistsError(code) && ++failures == kCreateAttempts) {
      throw platform::EFileStreamError(Concat(u"Cannot create ", ours, brask::ClientText(safeName),
                                              u": ", platform::SystemErrorText(code)));
    }
  }
}

UploadedFiles::UploadedFiles(UploadedFiles&& other) noexcept { fNames.swap(other.fNames); }

UploadedFiles& UploadedFiles::operator=(UploadedFiles&& other) noexcept {
  UploadedFiles former(std::move(other));
  fNames.swap(former.fNames);
  return *this;
}

UploadedFiles::~UploadedFiles() {
  try {
    for (const std::u16string& name : fNames) platform::RemoveFile(name);
  } catch (const std::exception& error) {
    platform::CodeSite().SendException(error);
  }
}

void UploadedFiles::Add(std::u16string fileName) { fNames.push_back(std::move(fileName)); }

void FinalizeUploads() {
  gUploadTimeoutMS = 0;
  UploadFolder& folder = TheUploadFolder();
  folder.ready = false;
  folder.path.clear();
  folder.errors.clear();
}

}  // namespace vlrun
