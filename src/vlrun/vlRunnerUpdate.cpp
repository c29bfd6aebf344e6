// What is brought up to date before each request, the handshake, and the answer ports.
#include <algorithm>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "Brask/ucSystem.h"
#include "Brask/ucTime.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "services/vlcfg_Runner.h"
#include "services/vlxpUtilsHub.h"
#include "vlrun/runUtilUploads.h"
#include "vlrun/vlRunner.h"

namespace vlrun {
namespace {

using brask::BoolToText;
using platform::Concat;
using platform::Format;
using services::TACEMEMServerThread;

constexpr uint32_t kHeloRepeatMS = 3000;
constexpr int32_t kLowestAnswerPort = 2052;
constexpr size_t kMaxDllNameLength = 35;

// A runner that takes only tiny uploads does not wait long for them.
constexpr int32_t kTinyUploadKB = 10;
constexpr int32_t kTinyUploadTimeoutMS = 1200;
constexpr int32_t kUploadTimeoutMS = 24000;

}  // namespace

bool TVelmorRunner::DoUpdate() {
  if (!fAppListLoaded) LoadAppList();
  return Init();
}

void TVelmorRunner::LoadAppList() {
  const std::lock_guard lock(fAppListLock);
  if (fAppListLoaded) return;
  FRunProtAppDetails = AppList::Load();
  // If CentralInfo was broken until now, the settings from it are still the defaults.
  ReadCentralSettings();
  fAppListLoaded = true;
}

bool TVelmorRunner::Init() {
  const bool hubWasThere = FollowHub();
  if (FRCfgUploadMaxFileSizeKB <= 0) ReadUploadSettings();
  return hubWasThere && fSlotNo > 0;
}

void TVelmorRunner::ReadUploadSettings() {
  const int32_t limitKB = services::GetRunnerUploadMaxFileSize(fRunnerID) / services::kBytesPerKB;
  std::u16string forcedAppID = services::GetRunnerForcesThisAppID(fRunnerID);
  SetUploadTimeoutMS(limitKB > kTinyUploadKB ? kUploadTimeoutMS : kTinyUploadTimeoutMS);

  const std::lock_guard lock(FRunProtRW);
  FRunProtRCfgForcesThisAppID = std::move(forcedAppID);
  FRCfgUploadMaxFileSizeKB = limitKB;
}

// Returns whether the known hub still runs. If not, one thread looks for its successor and greets
// it, while the others wait for that.
bool TVelmorRunner::FollowHub() {
  // The id is read first: a new one is stored only while the state says that the work goes on.
  const uint32_t knownPID = fHubPID;
  const TalkingState state = FBrontleTalkingState;
  if (state == TalkingState::SayingHelo) {
    brask::LogNote(u"HandshakeHelo: N416");
  } else if (state != TalkingState::TearingDown && brask::IsProcessRunning(knownPID)) {
    if (state == TalkingState::Idle) RepeatHeloWhenDue();
    return true;
  }

  const std::lock_guard lock(handshakeCS);
  if (brask::IsProcessRunning(fHubPID)) return true;

  const services::HubAddress hub = services::GetBrontleListenPortAndPID();
  FBrontleTalkingState = TalkingState::TearingDown;
  DestroyHubContactReceive([this](Answer& answer) {
    WriteSituationPage(answer, {.SitAbbrev = services::TvlSituationAbbrev::vlsitHubNotFound});
  });
  fHubPort = hub.port;
  fHubPID = hub.pid;
  if (hub.pid == 0) {
    FBrontleTalkingState = TalkingState::Idle;
  } else {
    FBrontleTalkingState = TalkingState::SayingHelo;
    HandshakeHelo();
  }
  return false;
}

// The state stays Idle meanwhile, so that other requests go on.
void TVelmorRunner::RepeatHeloWhenDue() {
  const std::unique_lock lock(handshakeCS, std::try_to_lock);
  if (!lock || FBrontleTalkingState != TalkingState::Idle ||
      brask::TicksSince(fLastHeloTick) < kHeloRepeatMS) {
    return;
  }
  // A hub may publish its process id before its port.
  const services::HubAddress hub = services::GetBrontleListenPortAndPID();
  if (hub.pid == fHubPID) fHubPort = hub.port;
  HandshakeHelo();
}

// The caller holds handshakeCS.
void TVelmorRunner::HandshakeHelo() {
  FBrontleTalkingState = Handshake(u"HELO") ? TalkingState::HandshakeDone : TalkingState::Idle;
  fLastHeloTick = brask::GetTickCountMS();
}

void TVelmorRunner::HandshakeQuit() {
  brask::LogEnterMethod(fClassName, u"HandshakeQuit");
  const bool hubRuns = brask::IsProcessRunning(fHubPID);
  const bool hasSlot = fSlotNo >= 1;
  bool didShake = false;
  if (hubRuns && hasSlot) {
    if (const std::unique_lock lock{handshakeCS, std::try_to_lock}) {
      didShake = Handshake(u"QUIT");
    } else {
      brask::LogWarning(u"HandshakeQuit: W563");
    }
  }
  if (!didShake) {
    brask::LogInfo(u"bDidShake", BoolToText(false));
    brask::LogInfo(Format(u"Failed to QUIT. fSlotNo = %d; Assigned(handshakeCS) %s", fSlotNo,
                          BoolToText(true)));
    brask::LogInfo(
        Format(u"b1 %s; b2 %s; b3 %s", BoolToText(hubRuns), BoolToText(hasSlot), BoolToText(true)));
  }
  brask::LogExitMethod(fClassName, u"HandshakeQuit");
}

// Returns whether the text was sent. The caller holds handshakeCS.
bool TVelmorRunner::Handshake(std::u16string_view mode) {
  if (const uint32_t pid = fHubPID; !brask::IsProcessRunning(pid)) {
    brask::RollAndLogWarning(Concat(u"No process can be found running on ", pid));
    fHubPID = 0;
    return false;
  }
  const std::u16string dllFile = brask::ModuleFileNameNoPrefix();
  const std::u16string text =
      Format(u"HANDSHAKE^ R^ %s^ ^ %s^ %d^ %d^ %d^ %s^ ", mode,
             platform::FileNameOf(dllFile).substr(0, kMaxDllNameLength), FRunnerPID, fSlotNo,
             fInstanceKey, IsMultipass() ? u"Y" : u"N");
  services::TACEMEMClient* client = GetShakeClient();
  return client != nullptr && client->SendOnce(fHubPort, text);
}

services::TACEMEMClient* TVelmorRunner::GetShakeClient() {
  return fHubPort == 0 ? nullptr : &FRunACEVLCentralShake;
}

// Returns whether a thread serves the port. One that has ended is replaced.
bool TVelmorRunner::MakeAnswerPortAvailable(int32_t port) {
  const uint32_t start = brask::GetTickCountMS();
  if (port < kLowestAnswerPort) {
    brask::LogProgrammerError(Concat(u"MakeAnswerPortAvailable: Invalid ARPort ", port));
    return false;
  }

  const std::lock_guard lock(safeappreplyrews);
  std::erase_if(fRunProtAppReplyList, [](const auto& thread) { return thread->Finished(); });
  if (std::ranges::any_of(fRunProtAppReplyList,
                          [port](const auto& thread) { return thread->Port() == port; })) {
    return true;
  }

  auto thread = std::make_unique<TACEMEMServerThread>(
      port, [this](TACEMEMServerThread& sender) { AppSentMail(sender); }, u"",
      [this](TACEMEMServerThread&) { AnswerOverdueRequests(); });
  thread->DoStart();
  // Without the port there would be no reply, and nobody to notice that none comes.
  if (!thread->WaitUntilOpen()) return false;
  fRunProtAppReplyList.push_back(std::move(thread));

  if (const uint32_t duration = brask::TicksSince(start); duration > 0) {
    brask::LogWarning(Format(u"%s: Slot %d, DurationMS %d to open ARPort %d",
                             u"MakeAnswerPortAvailable", fSlotNo, duration, port));
  }
  return true;
}

// A request that is handed off after this finds no thread, and starts a new one. The threads end
// under the lock, so that no request tries to open a port that one of them still holds; each
// ends as soon as it has handled the message at hand, since none waits for a client.
void TVelmorRunner::DestroyHubContactReceive(const std::function<void(Answer&)>& answerWaiting) {
  {
    const std::lock_guard lock(safeappreplyrews);
    fRunProtAppReplyList.clear();
  }
  AnswerWaitingRequests(0, answerWaiting);
}

}  // namespace vlrun
