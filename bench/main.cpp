/*
 * Takes one measurement per run and prints its figures on a single line. main declares the options
 * and passes Run to standin::Main. Run builds a host around either the runner file or an extension
 * inside this process, then gives it to Measure. Measure warms the host up, picks the measurement
 * by its word and returns one figure, or two where a bound belongs to it. An unknown word ends in
 * an exception that names it.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Bodies.h"
#include "Measures.h"
#include "NullExtension.h"
#include "StalledClients.h"
#include "app/Script.h"
#include "common/Program.h"
#include "platform/Error.h"
#include "platform/Format.h"

namespace bench {
namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr int kNoWorkers = 0;
constexpr std::u16string_view kMemorySuffix = u"-memory";

// The wanted reply size travels as script text in a header, so the request itself stays small
// however large the reply is.
vlhost::Request LargeReplyRequest(size_t size) {
  const vlapp::Script script{.size = static_cast<int64_t>(size)};
  return {.target = "?demo", .headers = {{vlapp::kScriptHeader, script.ToText()}}};
}

double Stalled(vlhost::Host& host, StalledReply kind) {
  return StalledClientsGrowth(host, kind) / kMegabyte;
}

// `kind` is the measure's word without "-memory", so "form-memory" arrives here as "form". The
// exception puts the suffix back, so that the message shows the word as it was given. Some words
// that Measure knows are no kinds here: "multipart-memory" raises.
vlhost::Request BodyOf(std::u16string_view kind, size_t size) {
  if (kind == u"form") return FormRequest(size);
  if (kind == u"chunked") return ChunkedEscapesRequest(size);
  if (kind == u"encoded") return EncodedFormRequest(size);
  if (kind == u"json") return JsonRequest(size);
  if (kind == u"xml") return XmlRequest(size);
  if (kind == u"field") return MultipartFieldRequest(size);
  if (kind == u"preamble") return PreambleRequest(size);
  if (kind == u"utf8") return Utf8FormRequest(size);
  if (kind == u"returns") return ReturnsFormRequest(size);
  if (kind == u"short-fields") return ShortFieldsRequest(size);
  if (kind == u"empty-fields") return EmptyFieldsRequest(size);
  if (kind == u"brackets") return BracketXmlRequest(size);
  if (kind == u"text-returns") return ReturnsTextRequest(size);
  if (kind == u"cjk-text") return CjkTextRequest(size);
  if (kind == u"raw-form") return RawFormRequest(size);
  if (kind == u"json-string") return JsonStringRequest(size);
  if (kind == u"json-blanks") return JsonBlanksRequest(size);
  throw platform::Exception(platform::Concat(u"there is no measure ", kind, kMemorySuffix));
}

// The words are tested from top to bottom, and the first match decides. A new word that ends in
// "-memory" must therefore stand above the general test for that suffix, unless BodyOf is to
// handle it.
std::vector<double> Measure(vlhost::Host& host, const standin::Arguments& arguments) {
  const std::u16string what = arguments.Text(u"measure");
  // Megabytes of 1 << 20 bytes: 2 gives 2097152. Each body or reply measure below takes its size
  // from here, and the others ignore it.
  const size_t size = arguments.Number(u"megabytes", 1, 1024) * kMegabyte;
  // Runs ahead of the choice, so that the cost of the first requests stays out of the figures. It
  // also runs for measures that don't pass the host on, such as the floors, and before an unknown
  // word is rejected.
  WarmUp(host);
  if (what == u"cpu") return {CpuPerRequest(host, arguments.Number(u"in-flight", 1, 512))};
  if (what == u"form") return {HandOffTime(host, FormRequest(size))};
  if (what == u"json") return {HandOffTime(host, JsonRequest(size))};
  if (what == u"multipart") return {HandOffTime(host, MultipartRequest(size))};
  // Has to come before the test for the suffix, which this word also ends in: BodyOf would get
  // "claimed" and raise.
  if (what == u"claimed-memory") {
    const BodyMemory memory = ClaimedPeakGrowth(host, size);
    return {memory.growth, memory.bound};
  }
  // The floors convert the same bodies as "form", "json" and "multipart" above, without the host,
  // which gives a lower mark to compare those times with.
  if (what == u"form-floor") return {Utf16Time(FormRequest(size))};
  if (what == u"json-floor") return {Utf16Time(JsonRequest(size))};
  if (what == u"multipart-floor") return {Utf16Time(MultipartRequest(size))};
  if (what.ends_with(kMemorySuffix)) {
    // A view into `what`, which outlives it. For "json-blanks-memory", 18 characters less the 7 of
    // the suffix leave "json-blanks".
    const std::u16string_view kind =
        std::u16string_view(what).substr(0, what.size() - kMemorySuffix.size());
    const BodyMemory memory = BodyPeakGrowth(host, BodyOf(kind, size));
    return {memory.growth, memory.bound};
  }
  if (what == u"upload") return {PeakGrowth(host, UploadRequest(size), size) / kMegabyte};
  if (what == u"reply") return {PeakGrowth(host, LargeReplyRequest(size), size) / kMegabyte};
  if (what == u"trickle") return {TrickleGrowth(host) / kMegabyte};
  if (what == u"stalled-404-headers") return {Stalled(host, StalledReply::NotFoundWithHeaders)};
  if (what == u"stalled-404-bare") return {Stalled(host, StalledReply::NotFoundBare)};
  if (what == u"stalled-maitred") return {Stalled(host, StalledReply::MaitreD)};
  if (what == u"stalled-200") return {Stalled(host, StalledReply::Ok)};
  if (what == u"idle") return {IdleLoad()};
  if (what == u"entities") return {EntityResolutionTime(arguments.Number(u"items", 1, 1000000))};
  if (what == u"port") return {PortReadingTime(arguments.Has(u"full"))};
  throw platform::Exception(u"there is no measure " + what);
}

std::vector<double> MeasureRunner(const standin::Arguments& arguments) {
  vlhost::Host host(RunnerFile(), kNoWorkers);
  return Measure(host, arguments);
}

// The extension is declared before the host so that it is destroyed after it: locals go in reverse
// order.
std::vector<double> MeasureHost(const standin::Arguments& arguments) {
  const NullExtension extension;
  vlhost::Host host(NullExtension::Exports(), kNoWorkers);
  return Measure(host, arguments);
}

int Run(const standin::Arguments& arguments) {
  const std::vector<double> figures =
      arguments.Has(u"no-runner") ? MeasureHost(arguments) : MeasureRunner(arguments);
  // The space goes before each figure but the first, so two figures come out as "1.500000
  // 2.000000", with no blank at the end for a calling script to strip.
  for (size_t i = 0; i < figures.size(); ++i) std::printf(i == 0 ? "%f" : " %f", figures[i]);
  std::printf("\n");
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  // The option names must match the words that Run, Measure and MeasureHost ask for, and the help
  // for "measure" must follow the tests in Measure and BodyOf: nothing ties them together at
  // compile time. The last text of an entry is its default, so a call without options measures
  // "cpu" with one request under way.
  const standin::Program program{
      u"vlbench",
      u"Loads the runner beside this program, measures one thing and prints the figure. It needs\n"
      u"the variable QuorlsMap, a vlhub and a vlapp --scripted; bench/measure.sh provides them.",
      {{u"measure", u"WHAT",
        u"cpu (us), form, json, multipart (ms), form-floor, json-floor, multipart-floor (ms\n"
        u"to turn the same body into UTF-16 once), upload, reply, trickle (MB of memory),\n"
        u"idle (%), stalled-404-headers, stalled-404-bare, stalled-maitred, stalled-200 (MB\n"
        u"more memory for 50 clients that read nothing), entities (ms to resolve them), port\n"
        u"(us for an answer port to find the replies in a segment), or\n"
        u"KIND-memory: the peak memory that a body adds, to its size, and the bound for it.\n"
        u"KIND is form, chunked, encoded, json, xml, field, preamble, utf8, returns,\n"
        u"short-fields, empty-fields, brackets, text-returns, cjk-text, raw-form,\n"
        u"json-string or json-blanks; claimed-memory: the same for a client that claims a\n"
        u"form of that size and sends a fifth, to what it sent",
        u"cpu"},
       {u"megabytes", u"N", u"the size of the body or the reply", u"2"},
       {u"in-flight", u"N", u"for cpu: how many requests are under way", u"1"},
       {u"items", u"N", u"for entities: how many references the document has", u"8000"},
       {u"full", u"", u"for port: the segment is full, and ends in the start of a reply"},
       {u"no-runner", u"", u"for cpu: measure the host with an extension that does nothing"}}};
  return standin::Main(program, argc, argv, bench::Run);
}
