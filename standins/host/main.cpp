#include <string>

#include "common/Program.h"
#include "host/Extension.h"
#include "host/HttpServer.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/Text.h"

namespace {

using platform::Concat;
using platform::Utf16;

constexpr int kExitBreach = 3;
constexpr int kMostThreads = 1024;

std::u16string LibraryFile(const standin::Arguments& arguments) {
  if (arguments.Has(u"library")) return platform::FullPathOf(arguments.Text(u"library"));
  return Concat(platform::FolderOf(platform::ProgramFileName()), u"vlrunner",
                platform::kLibrarySuffix);
}

int Serve(const standin::Arguments& arguments) {
  const int threads = arguments.Number(u"threads", 1, kMostThreads);
  vlhost::HttpServer server(static_cast<uint16_t>(arguments.Number(u"port", 0, UINT16_MAX)));
  const std::u16string library = LibraryFile(arguments);
  vlhost::Extension extension(library, [](const vlhost::Breach& breach) {
    standin::Complain(Utf16(vlhost::Describe(breach)));
  });

  standin::Say(Concat(u"serving ", platform::FileNameOf(library), u" at http://127.0.0.1:",
                      server.Port(), Utf16(vlhost::kScriptName)));
  server.Run(extension, threads);

  const bool clean = extension.TakeBreaches().empty();
  standin::Say(clean ? u"stopped" : u"stopped; the extension broke the ISAPI contract");
  return clean ? 0 : kExitBreach;
}

}  // namespace

int main(int argc, char** argv) {
  const standin::Program program{
      u"vlhost",
      u"Loads the runner as IIS does and serves it over HTTP on the loopback address, until it is\n"
      u"interrupted. Exits with 3 if the runner broke the ISAPI contract.",
      {{u"library", u"FILE", u"the extension to load (default: the runner beside this program)"},
       {u"port", u"N", u"the port to listen on; 0 picks a free one", u"8080"},
       {u"threads", u"N", u"the number of worker threads", u"16"}}};
  return standin::Main(program, argc, argv, Serve);
}
