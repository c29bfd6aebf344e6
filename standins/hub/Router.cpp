#include "hub/Router.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "Brask/ucString.h"
#include "link/Request.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "services/vlxpGlobal.h"
#include "services/vlxpHubConst.h"

namespace vlhub {

using platform::Concat;
using standin::InFolder;
using standin::Request;
using standin::VLRStatus;

namespace {

// After this long, no runner waits for the answer any more.
constexpr std::chrono::minutes kPatience{2};

// What a lost watch leaves to whoever is deleting the IPC folder before we look again.
constexpr std::chrono::milliseconds kGrace{200};

bool IsRequestName(std::u16string_view name) {
  return !platform::FolderOf(name).empty() && name.size() <= brask::kMaxMessageLength &&
         (name.ends_with(u".in") || name.ends_with(u".in.pid"));
}

struct NameNumbers {
  uint32_t refNo = 0;
  uint32_t pid = 0;
};

// From "demo\http-2018-05-29-143005-1-42PID5120.in.pid".
NameNumbers NumbersOf(std::u16string_view name) {
  const std::u16string_view last = brask::LeftOfCI(u".", name.substr(name.rfind(u'-') + 1));
  const brask::Split parts = brask::SplitString(last, u"PID");
  return {.refNo = static_cast<uint32_t>(platform::ParseInt(parts.left).value_or(0)),
          .pid = static_cast<uint32_t>(platform::ParseInt(parts.right).value_or(0))};
}

enum class FileState { Gone, Unfinished, Finished };

// A writer keeps us out until it is done, except in the instant after it has created the file.
FileState StateOf(const std::u16string& name) {
  const auto file = platform::FileStream::TryOpen(InFolder() + name, platform::FileMode::Read,
                                                  platform::FileShare::Read);
  if (file) return file->GetSize() > 0 ? FileState::Finished : FileState::Unfinished;
  return platform::IsNotFoundError(platform::SystemErrorCode()) ? FileState::Gone
                                                                : FileState::Unfinished;
}

// Only a change of the IPC folder itself matters, not one of the files in it.
bool IsFolderChange(std::u16string_view name) { return name.find(u'\\') == name.npos; }

}  // namespace

Router::Router(Covers& covers, bool answersCommands)
    : fCovers(covers),
      fAnswersCommands(answersCommands),
      fFolderAlarm(std::u16string(platform::FolderOf(
                       platform::WithoutTrailingDelimiter(services::GetIPCFolder()))),
                   fChanged, IsFolderChange) {
  Tend(nullptr);
}

std::vector<platform::Waitable*> Router::Signals(size_t room) {
  const std::lock_guard guard(fLock);
  fLives = fInstances.Lives(room - 2);
  std::vector<platform::Waitable*> signals{&fChanged, &fInstances.Arrival()};
  signals.insert(signals.end(), fLives.begin(), fLives.end());
  return signals;
}

void Router::Tend(platform::Waitable* woken) try {
  const FileHandler notice = [this](const std::u16string& name) { Notice(name); };
  // The wait took that mutex. Whoever routes a file may be asking whether its instance runs, and
  // holds the lock meanwhile.
  for (platform::Mutex* life : fLives) {
    if (woken == life) life->Release();
  }
  std::unique_lock guard(fLock);
  if (woken == &fInstances.Arrival()) fInstances.Discover();
  guard.unlock();
  if (fWatch && !fWatch->Intact()) {
    // On Windows a watched folder cannot go, so whoever is deleting it gets a moment. Then we look
    // again, since the folder may have returned with the very change that woke us.
    fWatch.reset();
    LookAgainSoon();
    return;
  }

  guard.lock();
  if (!fWatch) fInstances.Discover();
  const bool deaths = fInstances.BuryDead();
  guard.unlock();

  if (!fWatch) {
    fWatch = std::make_unique<InboxWatch>(notice, [this] { fChanged.Set(); });
  } else if (deaths) {
    ScanInbox(notice);
  }
} catch (const platform::Exception&) {
  // The IPC folder is gone or full. Its return wakes us, but room on the disk does not.
  fWatch.reset();
  if (platform::FolderExists(services::GetIPCFolder())) LookAgainSoon();
}

void Router::LookAgainSoon() {
  fScheduler.After(kGrace, [this] { fChanged.Set(); });
}

// No notification need follow when a writer lets go of its file, so we have to look again.
void Router::Notice(const std::u16string& name) {
  if (!IsRequestName(name)) return;
  const std::lock_guard guard(fLock);
  if (TryRoute(name) || !fPostponed.insert(name).second) return;

  const auto attempt = [this, name] {
    const std::lock_guard again(fLock);
    const bool routed = TryRoute(name);
    if (routed) fPostponed.erase(name);
    return routed;
  };
  fScheduler.Retry(kPatience, attempt, [this, name] {
    const std::lock_guard again(fLock);
    fPostponed.erase(name);
    platform::RemoveFile(InFolder() + name);
  });
}

bool Router::TryRoute(const std::u16string& name) try {
  if (const FileState state = StateOf(name); state != FileState::Finished) {
    return state == FileState::Gone;
  }
  const std::u16string appID = standin::AppIDOf(name);
  // The turn goes by RefNo, so that a file that is noticed twice goes to one instance.
  const NameNumbers numbers = NumbersOf(name);
  if (appID == services::kHubAppID) {
    AnswerCommand(name);
  } else if (fCovers.IsCovered(appID)) {
    Refuse(name, VLRStatus::Covered);
  } else if (Instance* instance = fInstances.Choose(appID, numbers.pid, numbers.refNo)) {
    return instance->Offer(name);
  } else {
    Refuse(name, VLRStatus::NotRunning);
  }
  return true;
} catch (const platform::Exception& error) {
  brask::LogException(error);
  return false;
}

// The runner sends the content file as soon as it sees it.
void Router::AnswerCommand(const std::u16string& name) const {
  const std::optional<Request> request = Request::Take(name);
  if (!request) return;
  request->RemoveUploads();
  if (!fAnswersCommands) return;
  const std::u16string page =
      Concat(u"<p>vlhub answers ", services::EscapeMarkup(request->Page()), u"</p>");
  const std::u16string draft = request->ContentFile() + u".part";
  try {
    brask::WriteStringToFileUTF8(draft, platform::Utf8(page), /*withBOM=*/false);
    if (platform::RenameFile(draft, request->ContentFile())) return;
  } catch (const platform::EStreamError& error) {
    brask::LogException(error);
  }
  platform::RemoveFile(draft);
}

void Router::Refuse(const std::u16string& name, VLRStatus status) {
  const std::optional<Request> request = Request::Take(name);
  if (!request) return;
  request->RemoveUploads();
  fReplier.Send(request->record, standin::ReplyBlock(request->record, status));
}

}  // namespace vlhub
