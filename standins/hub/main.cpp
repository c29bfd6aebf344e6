#include <memory>
#include <optional>
#include <string>

#include "Brask/bkSyncObjs.h"
#include "common/Program.h"
#include "hub/Console.h"
#include "hub/Covers.h"
#include "hub/Router.h"
#include "link/Lifetime.h"
#include "link/Port.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "services/vlxpGlobal.h"

namespace {

// Below the answer port of the first runner slot.
constexpr int32_t kListenPort = 7044;

int Run(const standin::Arguments& arguments) {
  standin::BeginService();
  vlhub::Console console;
  const auto print = [&](std::u16string line) { console.Say(std::move(line)); };

  // The port comes first: a second hub must fail before it has disturbed the first.
  std::unique_ptr<services::TACEMEMServerThread> listener;
  if (!arguments.Has(u"listen-when")) listener = standin::Serve(kListenPort, print);

  vlhub::Covers covers(print);
  std::optional<vlhub::Router> router;
  if (!arguments.Has(u"ignore-requests")) {
    router.emplace(covers, /*answersCommands=*/!arguments.Has(u"ignore-commands"));
  }

  brask::TSharedMem listenBlock(services::kListenBlockName, services::kListenBlockSize);
  listenBlock.Stream().WriteInteger(kListenPort);
  listenBlock.Stream().WriteInteger(static_cast<int32_t>(platform::CurrentProcessId()));
  console.Open(platform::Concat(u"routing the requests in ", services::GetIPCFolder(),
                                u" as process ", platform::CurrentProcessId()));

  standin::TickUntilInterrupted([&] {
    if (!listener && platform::FileExists(arguments.Text(u"listen-when"))) {
      listener = standin::Serve(kListenPort, print);
      console.Say(u"listening");
    }
    covers.FollowFiles();
    if (router) router->Tend();
  });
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
