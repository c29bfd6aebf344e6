#include "hub/Covers.h"

#include <iterator>
#include <utility>

#include "Brask/ucString.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlxpCover.h"
#include "services/vlxpHubConst.h"

namespace vlhub {

using platform::LowerCase;
using platform::Utf16;

Covers::Covers(std::function<void(std::u16string)> onAction, platform::Event& filesChanged)
    : fBuffer(brask::TSharedStr::CreateNamed(services::kHubActionName, services::kHubActionSize,
                                             /*isReadonly=*/false, /*isGlobal=*/true,
                                             brask::kLongestWaitMS)) {
  if (!fBuffer->IsOpen()) throw platform::Exception(u"cannot open " + fBuffer->GlobalName());
  if (std::u16string folder = services::ReadKeyedFolder(services::kCoverPageInfoKey).value;
      !folder.empty()) {
    fFilesAlarm.emplace(std::move(folder), filesChanged);
  }
  ReadFiles();
  fBuffer->SetOnChange([this, report = std::move(onAction)](brask::TbkSharedBuf& buffer) {
    const std::lock_guard guard(fLock);
    Apply(buffer.GlobalUTF8String());
    if (!fLastAction.empty()) report(Utf16(fLastAction));
  });
}

Covers::~Covers() { fBuffer->CloseSharedMem(); }

bool Covers::IsCovered(const std::u16string& appID) {
  const std::lock_guard guard(fLock);
  // A request can overtake the notification of the action before it.
  if (std::string action = fBuffer->GlobalUTF8String(); action != fLastAction) {
    Apply(std::move(action));
  }
  const auto cover = fCovers.find(appID);
  if (cover == fCovers.end()) return false;
  if (!cover->second.Lifted()) return true;
  fCovers.erase(cover);
  return false;
}

void Covers::FollowFiles() {
  const std::lock_guard guard(fLock);
  for (auto cover = fCovers.begin(); cover != fCovers.end();) {
    cover = cover->second.Lifted() ? fCovers.erase(cover) : std::next(cover);
  }
}

// The runner tells the hub first and writes the file afterwards.
bool Covers::Cover::Lifted() {
  const bool exists = platform::FileExists(file);
  fileSeen = fileSeen || exists;
  return fileSeen && !exists;
}

void Covers::ReadFiles() {
  const std::u16string folder = services::ReadKeyedFolder(services::kCoverPageInfoKey).value;
  if (!platform::FolderExists(folder)) return;
  for (const std::u16string& appID : platform::ListFolders(folder)) {
    const std::u16string file = services::CoverPageInfoFileName(appID);
    if (platform::FileExists(file)) fCovers[LowerCase(appID)] = {.file = file, .fileSeen = true};
  }
}

// The text is empty from the moment that a runner opens the buffer until it stores its action.
void Covers::Apply(std::string action) {
  const std::u16string text = Utf16(action);
  const brask::Split3 tokens = brask::SplitString3(text, services::kTokenSeparator);
  if (tokens.a == u"COVER") {
    // The file may have come before the action reached us, and then no change tells of it.
    std::u16string file = services::CoverPageInfoFileName(tokens.b);
    const bool seen = platform::FileExists(file);
    fCovers[LowerCase(tokens.b)] = {.file = std::move(file), .fileSeen = seen};
  } else if (tokens.a == u"UNCOVER") {
    fCovers.erase(LowerCase(tokens.b));
  }
  fLastAction = std::move(action);
}

}  // namespace vlhub
