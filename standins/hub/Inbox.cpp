#include "hub/Inbox.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "link/Request.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "services/vlxpGlobal.h"

namespace vlhub {

using platform::Concat;
using standin::InFolder;

namespace {

// No notification tells that the IPC folder was moved away, and on Windows none need tell that it
// was deleted. A file of our own does, by being gone.
std::u16string PlaceMarker() {
  if (!platform::FolderExists(services::GetIPCFolder()) || !platform::CreateFolders(InFolder())) {
    throw platform::Exception(u"cannot create " + InFolder());
  }
  for (const std::u16string& old : platform::ListFiles(InFolder(), u"vlhub-*.watch")) {
    platform::RemoveFile(InFolder() + old);
  }
  std::u16string marker = Concat(InFolder(), u"vlhub-", platform::TickCount(), u".watch");
  brask::WriteStringToFileUTF8(marker, {}, /*withBOM=*/false);
  return marker;
}

}  // namespace

void ScanInbox(const FileHandler& onFile) {
  for (const std::u16string& folder : platform::ListFolders(InFolder())) {
    for (const std::u16string& file : platform::ListFiles(InFolder() + folder, u"*")) {
      onFile(Concat(folder, u'\\', file));
    }
  }
}

InboxWatch::InboxWatch(FileHandler onFile, std::function<void()> onLoss)
    : fOnFile(std::move(onFile)),
      fOnLoss(std::move(onLoss)),
      fMarker(PlaceMarker()),
      fWatcher(InFolder(), platform::FolderWatcher::Reports::AlsoRemovals) {}

InboxWatch::~InboxWatch() {
  fWatcher.Cancel();
  fThread.join();
  platform::RemoveFile(fMarker);
}

bool InboxWatch::Intact() const { return !fEnded && platform::FileExists(fMarker); }

void InboxWatch::Run() {
  try {
    ScanInbox(fOnFile);
    const std::u16string_view marker = platform::FileNameOf(fMarker);
    while (const auto names = fWatcher.Wait()) {
      if (names->empty()) ScanInbox(fOnFile);
      for (const std::u16string& name : *names) {
        if (name == marker) fOnLoss();
        fOnFile(name);
      }
    }
  } catch (const std::exception& error) {
    brask::LogException(error);
  }
  fEnded = true;
  fOnLoss();
}

}  // namespace vlhub
