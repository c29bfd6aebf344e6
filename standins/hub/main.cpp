#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Brask/bkSyncObjs.h"
#include "common/Program.h"
#include "hub/Alarm.h"
#include "hub/Console.h"
#include "hub/Covers.h"
#include "hub/Router.h"
#include "link/Lifetime.h"
#include "link/Port.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/NamedObjects.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "services/vlxpGlobal.h"

namespace {

// Below the answer port of the first runner slot.
constexpr int32_t kListenPort = 7044;

// Besides the interruption and the event that the alarms set.
constexpr size_t kRouterRoom = platform::kMaxWaitObjects - 2;

// The objects whose signal calls for housekeeping, the interruption first.
std::vector<platform::Waitable*> Signals(platform::Event& alarmed, vlhub::Router* router) {
  std::vector<platform::Waitable*> signals{&standin::Interruption(), &alarmed};
  if (router) {
    const std::vector<platform::Waitable*> more = router->Signals(kRouterRoom);
    signals.insert(signals.end(), more.begin(), more.end());
  }
  return signals;
}

// Null when the interruption came.
platform::Waitable* AwaitChange(const std::vector<platform::Waitable*>& signals) {
  const std::optional<size_t> woken = platform::Waitable::WaitAny(signals, platform::kWaitForever);
  if (!woken) throw platform::Exception(u"cannot wait for changes");
  return *woken == 0 ? nullptr : signals[*woken];
}

int Run(const standin::Arguments& arguments) {
  standin::BeginService();
  vlhub::Console console;
  const auto print = [&](std::u16string line) { console.Say(std::move(line)); };

  // The port comes first: a second hub must fail before it has disturbed the first.
  std::unique_ptr<services::TACEMEMServerThread> listener;
  if (!arguments.Has(u"listen-when")) listener = standin::Serve(kListenPort, print);

  platform::Event alarmed(u"", /*manualReset=*/false, /*initiallySet=*/false);
  std::optional<vlhub::Alarm> listenAlarm;
  const std::u16string listenFile = platform::FullPathOf(arguments.Text(u"listen-when"));
  if (!listener) listenAlarm.emplace(std::u16string(platform::FolderOf(listenFile)), alarmed);

  vlhub::Covers covers(print, alarmed);
  std::optional<vlhub::Router> router;
  if (!arguments.Has(u"ignore-requests")) {
    router.emplace(covers, /*answersCommands=*/!arguments.Has(u"ignore-commands"));
  }

  brask::TSharedMem listenBlock(services::kListenBlockName, services::kListenBlockSize);
  listenBlock.Stream().WriteInteger(kListenPort);
  listenBlock.Stream().WriteInteger(static_cast<int32_t>(platform::CurrentProcessId()));
  console.Open(platform::Concat(u"routing the requests in ", services::GetIPCFolder(),
                                u" as process ", platform::CurrentProcessId()));

  while (platform::Waitable* woken = AwaitChange(Signals(alarmed, router ? &*router : nullptr))) {
    if (!listener && platform::FileExists(listenFile)) {
      listener = standin::Serve(kListenPort, print);
      listenAlarm.reset();
      console.Say(u"listening");
    }
    covers.FollowFiles();
    if (router) router->Tend(woken);
  }
  console.Say(u"stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const standin::Program program{
      u"vlhub",
      u"Passes the runners' requests to the instances of vlapp, until it is interrupted. The\n"
      u"variable QuorlsMap names the configuration's folder. The options are faults, for tests.",
      {{u"ignore-requests", u"", u"leave every request file where it is"},
       {u"ignore-commands", u"", u"do not answer hub commands"},
       {u"listen-when", u"FILE", u"accept no handshake until this file exists"}}};
  return standin::Main(program, argc, argv, Run);
}
