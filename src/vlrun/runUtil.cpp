#include "vlrun/runUtil.h"

#include <atomic>
#include <mutex>

#include "Brask/ucFile.h"
#include "platform/Path.h"
#include "services/vlcfg_Runner.h"
#include "services/vlutil_QuorlsMap.h"
#include "vlrun/runUtilPages.h"
#include "vlrun/runUtilUploads.h"

namespace vlrun {
namespace {

enum class Validation { NotRead, Off, On };

constinit std::atomic<Validation> gRequestValidation = Validation::NotRead;

struct SessionFolder {
  std::mutex lock;
  std::u16string name;  // empty until it has been read
};

SessionFolder& TheSessionFolder() {
  static SessionFolder folder;
  return folder;
}

}  // namespace

bool RequestValidationCached(std::u16string_view runnerID) {
  if (gRequestValidation == Validation::NotRead) {
    auto notRead = Validation::NotRead;
    gRequestValidation.compare_exchange_strong(
        notRead, services::GetRunnerRequestValidation(runnerID) ? Validation::On : Validation::Off);
  }
  return gRequestValidation == Validation::On;
}

std::u16string ReadSessionFolder() {
  const std::u16string temp = brask::GetTempFolder();
  const std::u16string setting =
      services::ReadCentralInfoValue(u"Sessions/SessionFolder", services::kValueAttr, temp).value;
  return platform::WithTrailingDelimiter(setting.empty() ? temp : setting);
}

std::u16string SessionFolderCached() {
  SessionFolder& folder = TheSessionFolder();
  const std::lock_guard guard(folder.lock);
  if (folder.name.empty()) folder.name = ReadSessionFolder();
  return folder.name;
}

void FinalizeRunUtil() {
  gRequestValidation = Validation::NotRead;
  TheSessionFolder().name.clear();
  FinalizeUploads();
  FinalizePages();
}

}  // namespace vlrun
