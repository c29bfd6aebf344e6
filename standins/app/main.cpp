#include "app/Application.h"
#include "app/Heartbeat.h"
#include "common/Program.h"
#include "link/Lifetime.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

int Run(const standin::Arguments& arguments) {
  standin::BeginService();
  const standin::InstanceID id{platform::LowerCase(arguments.Text(u"app")),
                               platform::CurrentProcessId()};
  const vlapp::Application application(id, arguments.Has(u"scripted"));
  vlapp::Heartbeat heartbeat(id);

  standin::Say(platform::Concat(u"serving ", id.appID, u" as process ", id.pid));
  standin::TickUntilInterrupted([&] { heartbeat.Tend(); });
  standin::Say(u"stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const standin::Program program{
      u"vlapp",
      u"Serves the demo's pages as one instance of an application, until it is interrupted. The\n"
      u"variable QuorlsMap names the configuration's folder.",
      {{u"app", u"APPID", u"the application to be", u"demo"},
       {u"scripted", u"",
        u"for tests: write any reply that a request's X-Script header asks for"}}};
  return standin::Main(program, argc, argv, Run);
}
