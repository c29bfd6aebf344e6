#include "services/vlxpCover.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/bkShareB.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "services/vlxpHubConst.h"

namespace services {

using platform::Concat;

namespace {

// How far a command had come, as the log numbers it.
enum class DebugPoint { Opening = 0, Storing = 3 };

std::unique_ptr<brask::TSharedStr> OpenHubAction() {
  return brask::TSharedStr::CreateNamed(kHubActionName, kHubActionSize, /*isReadonly=*/false,
                                        /*isGlobal=*/true, brask::kLongestWaitMS);
}

void Store(brask::TSharedStr& buffer, std::u16string_view command, std::u16string_view appID) {
  const std::u16string text = Concat(command, kTokenSeparator, appID, kTokenSeparator);
  if (!buffer.SetGlobalUTF8String(platform::Utf8(text))) {
    throw platform::Exception(Concat(buffer.GlobalName(), u" could not be opened."));
  }
}

}  // namespace

bool HubCover(std::u16string_view appID) {
  DebugPoint point = DebugPoint::Opening;
  try {
    const auto buffer = OpenHubAction();
    point = DebugPoint::Storing;
    Store(*buffer, u"COVER", appID);
    return true;
  } catch (const std::exception& error) {
    platform::CodeSite().Send(u"DebugPoint", Concat(static_cast<int>(point)));
    platform::CodeSite().SendException(error);
    return false;
  }
}

bool HubUncover(std::u16string_view appID) {
  try {
    Store(*OpenHubAction(), u"UNCOVER", appID);
    return true;
  } catch (const std::exception& error) {
    brask::LogException(error);
    return false;
  }
}

}  // namespace services
