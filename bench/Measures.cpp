/*
 * Takes the cost of requests, of idling, and of some XML and port work. Times come from a clock or
 * the process's CPU time read before and after the work. Memory goes through Growth, which
 * restarts the count of the heap, sends one request and compares the peak with the level before
 * it. Responses are judged by Check, which raises an exception, so a wrong answer gives no figure.
 * The last two measures need no host and test their own results instead.
 */
#include "Measures.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "Bodies.h"
#include "Brask/bkStreams.h"
#include "link/Port.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/Text.h"
#include "services/vlxpCommTypes.h"
#include "services/vlxpUtilsBlocks.h"
#include "xml/XmlTree.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using platform::CurrentResourceUsage;
using vlhost::Await;
using vlhost::Outcome;
using Clock = std::chrono::steady_clock;

constexpr auto kLoadTime = 1s;
constexpr auto kIdleTime = 6s;

vlhost::Request Hello() { return {.target = "?demo:hello", .headers = {{"Host", "127.0.0.1"}}}; }

void Check(const Outcome& outcome, bool bodyIsRight, int status = 200) {
  if (outcome.status == status && bodyIsRight) return;
  throw platform::Exception(platform::Concat(u"wrong response: status ", outcome.status, u", ",
                                             outcome.bytesWritten, u" bytes"));
}

// Compares the length alone, which keeps a scan of the body out of the timed span.
void CheckHello(const Outcome& outcome) { Check(outcome, outcome.body.size() == kHelloSize); }

}  // namespace

std::u16string RunnerFile() {
  return platform::Concat(platform::FolderOf(platform::ProgramFileName()), u"vlrunner",
                          platform::kLibrarySuffix);
}

// Waits for the oldest request whenever `inFlight` are under way. With 3, the first two passes
// only submit, and from the third on each pass submits one and awaits one. The two left at the end
// are awaited before the CPU time is read, as `requests` counts them too.
double CpuPerRequest(vlhost::Host& host, size_t inFlight) {
  const auto cpuBefore = CurrentResourceUsage().cpuTime;
  const auto end = Clock::now() + kLoadTime;
  int requests = 0;
  std::deque<std::future<Outcome>> underWay;
  for (; Clock::now() < end; ++requests) {
    underWay.push_back(host.Submit(Hello()));
    if (underWay.size() < inFlight) continue;
    CheckHello(Await(std::move(underWay.front())));
    underWay.pop_front();
  }
  for (std::future<Outcome>& outcome : underWay) CheckHello(Await(std::move(outcome)));
  return (CurrentResourceUsage().cpuTime - cpuBefore) / 1.0us / requests;
}

double HandOffTime(vlhost::Host& host, vlhost::Request request) {
  const auto start = Clock::now();
  std::future<Outcome> outcome = host.Submit(std::move(request));
  // Read before the answer is awaited, or the time of the application would be in it.
  const auto time = Clock::now() - start;
  const Outcome echo = Await(std::move(outcome));
  Check(echo, echo.body.find(kLastValue) != std::string::npos);
  return time / 1.0ms;
}

double Utf16Time(const vlhost::Request& request) {
  const auto start = Clock::now();
  const std::u16string text = platform::AnsiToUtf16(request.body);
  const auto time = Clock::now() - start;
  if (text.size() != request.body.size())
    throw platform::Exception(u"the body is not one byte a character");
  return time / 1.0ms;
}

namespace {

// Takes the body of `request` out of the response, into `sink`.
double Growth(vlhost::Host& host, vlhost::Request request, vlhost::BodySink sink,
              const std::function<bool(const Outcome&)>& isRight, int status = 200) {
  request.bodySink = std::move(sink);
  // Starts the peak again, or an earlier one would pass for this request's.
  platform::CountHeapOf(RunnerFile());
  const int64_t before = CurrentResourceUsage().heapBytes;
  const Outcome outcome = host.Ask(std::move(request));
  Check(outcome, isRight(outcome), status);
  return static_cast<double>(CurrentResourceUsage().peakHeapBytes) - static_cast<double>(before);
}

}  // namespace

double PeakGrowth(vlhost::Host& host, vlhost::Request request, size_t responseSize) {
  return Growth(
      host, std::move(request), [](std::string_view) { return true; },
      [responseSize](const Outcome& outcome) { return outcome.bytesWritten == responseSize; });
}

namespace {

// The UTF-16 code units that these bytes of UTF-8 give: one for each byte that begins a character,
// and two for a character beyond the first plane.
uint64_t Utf16Units(std::string_view utf8) {
  constexpr unsigned char kContinuing = 0xC0;
  constexpr unsigned char kContinuingMark = 0x80;
  constexpr unsigned char kBeyondFirstPlane = 0xF0;
  uint64_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // The two top bits are 10 in a byte that continues a character, so only first bytes count, and
    // those from F0 up count twice. C3 A9 gives 1, E4 B8 AD gives 1 and F0 9F 98 80 gives 2. No
    // state is kept, so a character cut between two pieces counts right.
    if ((byte & kContinuing) != kContinuingMark) ++units;
    if (byte >= kBeyondFirstPlane) ++units;
  }
  return units;
}

}  // namespace

double TrickleGrowth(vlhost::Host& host) {
  constexpr size_t kBytes = 4096;
  constexpr uint64_t kClaimed = 4'000'000'000;
  size_t sent = 0;
  vlhost::Request request{
      .method = "POST",
      .target = "?demo:echo",
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
      .bodySource = [&sent](char* buffer, size_t count) -> std::optional<size_t> {
        // Gives one byte a call, however much is asked for, and then 0 for good while most of the
        // claim is still owed.
        if (sent == kBytes || count == 0) return 0;
        buffer[0] = 'a';
        ++sent;
        return 1;
      },
      .contentLength = kClaimed,
      .preload = 0};
  // The status expected in place of 200, as the body never arrives whole.
  constexpr int kTooSlowPage = 211;
  return Growth(
      host, std::move(request), [](std::string_view) { return true; },
      [&](const Outcome&) { return sent == kBytes; }, kTooSlowPage);
}

// The body is already in memory, and so is not counted; the runner's copies of it are.
BodyMemory BodyPeakGrowth(vlhost::Host& host, vlhost::Request request) {
  constexpr double kBodyShare = 1.25;
  const auto size = static_cast<double>(request.body.size());
  bool found = false;
  uint64_t units = 0;
  std::string tail;  // where the last value may begin
  const auto find = [&](std::string_view piece) {
    units += Utf16Units(piece);
    // Joins the end of the last piece to the start of this one, for a value cut in two, such as
    // the-v and ery-end. The second search finds one that lies inside a piece.
    tail.append(piece.substr(0, kLastValue.size()));
    found = found || tail.find(kLastValue) != tail.npos || piece.find(kLastValue) != piece.npos;
    tail = piece.substr(piece.size() - std::min(piece.size(), kLastValue.size()));
    return true;
  };
  const double growth =
      Growth(host, std::move(request), find, [&](const Outcome&) { return found; });
  // Growth has returned, so `units` covers the whole response. If that were as long as the body,
  // ASCII would give a bound of 1.25 + 2 = 3.25, and three-byte characters 1.25 + 2/3, about 1.92.
  return {.growth = growth / size,
          .bound = kBodyShare + static_cast<double>(units * sizeof(char16_t)) / size};
}

BodyMemory ClaimedPeakGrowth(vlhost::Host& host, size_t claimed) {
  constexpr size_t kSentShare = 5;
  constexpr double kArrivedShare = 1.25;
  constexpr int kTooSlowPage = 211;
  const size_t toSend = claimed / kSentShare;
  size_t sent = 0;
  vlhost::Request request{
      .method = "POST",
      .target = "?demo:echo",
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
      .bodySource = [&sent, toSend](char* buffer, size_t count) -> std::optional<size_t> {
        count = std::min(count, toSend - sent);
        std::fill_n(buffer, count, 'a');
        sent += count;
        return count;
      },
      .contentLength = claimed};
  const double growth = Growth(
      host, std::move(request), [](std::string_view) { return true; },
      [&](const Outcome&) { return sent == toSend; }, kTooSlowPage);
  // Measured against what was sent, not what was claimed: room for the whole claim would show as a
  // growth of about 5, far above the bound.
  return {.growth = growth / static_cast<double>(toSend), .bound = kArrivedShare};
}

double IdleLoad() {
  const auto cpuBefore = CurrentResourceUsage().cpuTime;
  std::this_thread::sleep_for(kIdleTime);
  // 60 ms of CPU time in the 6 s make 1; several busy threads can go above 100.
  return 100.0 * (CurrentResourceUsage().cpuTime - cpuBefore) / kIdleTime;
}

void WarmUp(vlhost::Host& host) {
  const auto ask = [&host] { CheckHello(host.Ask(Hello())); };
  ask();
  // The start gate makes each of the next few sleep, so they do that side by side.
  constexpr size_t kEarlyRequests = 16;
  std::array<std::future<void>, kEarlyRequests> early;
  // The async policy gives each request a thread of its own; the default one could put them off
  // until get and run them in turn.
  for (std::future<void>& request : early) request = std::async(std::launch::async, ask);
  for (std::future<void>& request : early) request.get();
  ask();
}

double EntityResolutionTime(size_t items) {
  constexpr int kRuns = 10;
  std::string runs;
  for (size_t i = 0; i < items; ++i) runs += "<k/>&e;";
  const std::string text = "<!DOCTYPE r [<!ENTITY e '<i>x</i>'>]><r>" + runs + "</r>";

  auto best = Clock::duration::max();
  for (int run = 0; run < kRuns; ++run) {
    // A new document for each run, since resolving changes it.
    xml::TUtf8XmlDocument document;
    document.ReadFromString(text);
    const auto start = Clock::now();
    document.ResolveEntityReferences();
    best = std::min(best, Clock::now() - start);
    const xml::TUtf8XmlNode& root = *document.Root();
    // For 2 items the root holds k, i, k, i: 4 nodes, with the first i at index 1.
    if (root.NodeCount() != static_cast<int>(2 * items) || root.Nodes(1)->Name() != "i") {
      throw platform::Exception(u"the references were not resolved");
    }
  }
  return best / 1.0ms;
}

double PortReadingTime(bool full) {
  constexpr int kRuns = 20;
  constexpr int kReads = 200;
  constexpr size_t kSegmentRoom = 4088;
  constexpr size_t kReplies = kSegmentRoom / brask::kMessageBlockSize;
  constexpr uint64_t kAddress = 94000000000;
  std::string replies;
  for (int32_t refNo = 1; replies.size() < kSegmentRoom; ++refNo) {
    replies += standin::BlockOf(services::TvlipcReplyRec{.RPID = 4242,
                                                         .RunnerKey = 1234567,
                                                         .RefNo = 17 + refNo,
                                                         .InternalAddress = kAddress + refNo,
                                                         .ReplyStatusNo = 200}
                                    .RRToString());
  }
  // Cut at the room, the segment ends within a reply that does not fit; cut at a multiple of the
  // block size, it holds only whole ones.
  const std::string segment =
      replies.substr(0, full ? kSegmentRoom : kReplies * brask::kMessageBlockSize);

  auto best = Clock::duration::max();
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    for (int read = 0; read < kReads; ++read) {
      // A new assembler each time, so no rest of a reply passes from one read to the next.
      // `blocks` is counted in bytes.
      if (services::BlockAssembler().Add(segment, full).blocks.size() !=
          kReplies * brask::kMessageBlockSize) {
        throw platform::Exception(u"the replies were not found");
      }
    }
    best = std::min(best, Clock::now() - start);
  }
  return best / 1.0us / kReads;
}

}  // namespace bench
