#include <cstdio>
#include <string>

#include "Bodies.h"
#include "Measures.h"
#include "NullExtension.h"
#include "StalledClients.h"
#include "app/Script.h"
#include "common/Program.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"

namespace bench {
namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr int kNoWorkers = 0;

vlhost::Request LargeReplyRequest(size_t size) {
  const vlapp::Script script{.size = static_cast<int64_t>(size)};
  return {.target = "?demo", .headers = {{vlapp::kScriptHeader, script.ToText()}}};
}

double Stalled(vlhost::Host& host, StalledReply kind) {
  return StalledClientsGrowth(host, kind) / kMegabyte;
}

double Measure(vlhost::Host& host, const standin::Arguments& arguments) {
  const std::u16string what = arguments.Text(u"measure");
  const size_t size = arguments.Number(u"megabytes", 1, 1024) * kMegabyte;
  WarmUp(host);
  if (what == u"cpu") return CpuPerRequest(host, arguments.Number(u"in-flight", 1, 512));
  if (what == u"form") return HandOffTime(host, FormRequest(size));
  if (what == u"json") return HandOffTime(host, JsonRequest(size));
  if (what == u"multipart") return HandOffTime(host, MultipartRequest(size));
  if (what == u"form-memory") return BodyPeakGrowth(host, FormRequest(size));
  if (what == u"encoded-memory") return BodyPeakGrowth(host, EncodedFormRequest(size));
  if (what == u"json-memory") return BodyPeakGrowth(host, JsonRequest(size));
  if (what == u"xml-memory") return BodyPeakGrowth(host, XmlRequest(size));
  if (what == u"field-memory") return BodyPeakGrowth(host, MultipartFieldRequest(size));
  if (what == u"preamble-memory") return BodyPeakGrowth(host, PreambleRequest(size));
  if (what == u"upload") return PeakGrowth(host, UploadRequest(size), size) / kMegabyte;
  if (what == u"reply") return PeakGrowth(host, LargeReplyRequest(size), size) / kMegabyte;
  if (what == u"stalled-404-headers") return Stalled(host, StalledReply::NotFoundWithHeaders);
  if (what == u"stalled-404-bare") return Stalled(host, StalledReply::NotFoundBare);
  if (what == u"stalled-maitred") return Stalled(host, StalledReply::MaitreD);
  if (what == u"stalled-200") return Stalled(host, StalledReply::Ok);
  if (what == u"idle") return IdleLoad();
  if (what == u"entities") return EntityResolutionTime(arguments.Number(u"items", 1, 1000000));
  throw platform::Exception(u"there is no measure " + what);
}

double MeasureRunner(const standin::Arguments& arguments) {
  vlhost::Host host(platform::Concat(platform::FolderOf(platform::ProgramFileName()), u"vlrunner",
                                     platform::kLibrarySuffix),
                    kNoWorkers);
  return Measure(host, arguments);
}

double MeasureHost(const standin::Arguments& arguments) {
  const NullExtension extension;
  vlhost::Host host(NullExtension::Exports(), kNoWorkers);
  return Measure(host, arguments);
}

int Run(const standin::Arguments& arguments) {
  std::printf("%f\n",
              arguments.Has(u"no-runner") ? MeasureHost(arguments) : MeasureRunner(arguments));
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const standin::Program program{
      u"vlbench",
      u"Loads the runner beside this program, measures one thing and prints the figure. It needs\n"
      u"the variable QuorlsMap, a vlhub and a vlapp --scripted; bench/measure.sh provides them.",
      {{u"measure", u"WHAT",
        u"cpu (us), form, json, multipart (ms), upload, reply (MB of memory), form-memory,\n"
        u"encoded-memory, json-memory, xml-memory, field-memory, preamble-memory (more peak\n"
        u"memory to the body), stalled-404-headers, stalled-404-bare, stalled-maitred,\n"
        u"stalled-200 (MB more memory for 50 clients that read nothing), idle (%) or entities\n"
        u"(ms to resolve them)",
        u"cpu"},
       {u"megabytes", u"N", u"the size of the body or the reply", u"2"},
       {u"in-flight", u"N", u"for cpu: how many requests are under way", u"1"},
       {u"items", u"N", u"for entities: how many references the document has", u"8000"},
       {u"no-runner", u"", u"for cpu: measure the host with an extension that does nothing"}}};
  return standin::Main(program, argc, argv, bench::Run);
}
