/*
 * Stalls 50 clients and takes the growth of the heap while they wait. Their requests are submitted
 * with held completions; once the host holds a transmission for each and a fresh request has been
 * answered, the heap is read. Only then are the transmissions released, so that each reply can be
 * checked for its full size.
 */
#include "StalledClients.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Measures.h"
#include "app/Script.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Programs.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr int kStalledClients = 50;
constexpr int64_t kReplySize = int64_t{4} << 20;
constexpr auto kPatience = 60s;

// As the heap hands it out, touched or not.
double MemoryInUse() { return static_cast<double>(platform::CurrentResourceUsage().heapBytes); }

vlapp::Script ScriptOf(StalledReply kind) {
  switch (kind) {
    case StalledReply::NotFoundWithHeaders:
      return {.status = "404",
              .prologue =
                  "STATUS: 404 Not Found\r\nContent-Type: application/octet-stream\r\n"
                  "Content-Length: " +
                  std::to_string(kReplySize) + "\r\n\r\n",
              .content = "",
              .size = kReplySize};
    case StalledReply::NotFoundBare:
      return {.status = "404", .noPrologue = true, .content = "", .size = kReplySize};
    case StalledReply::MaitreD: return {.status = "VLR-10", .maitreDSize = kReplySize};
    // Left to the return below, which sets neither a status nor a prologue.
    case StalledReply::Ok: break;
  }
  return {.content = "", .size = kReplySize};
}

void Expect(bool condition, std::u16string_view what) {
  if (!condition) throw platform::Exception(platform::Concat(u"stalled clients: ", what));
}

}  // namespace

double StalledClientsGrowth(vlhost::Host& host, StalledReply kind) {
  const vlapp::Script script = ScriptOf(kind);
  platform::CountHeapOf(RunnerFile());
  const double before = MemoryInUse();
  // The host holds what they are sent, as a connection does that its client does not read.
  std::vector<std::future<vlhost::Outcome>> stalled;
  for (int i = 0; i < kStalledClients; ++i) {
    stalled.push_back(host.Submit({.target = "?demo",
                                   .headers = {{vlapp::kScriptHeader, script.ToText()}},
                                   .completion = vlhost::Completion::Held}));
  }
  // The wait ends after a minute, so a runner that holds back a reply gives an exception and not a
  // hang.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (host.HeldTransmissions() < kStalledClients &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  Expect(host.HeldTransmissions() == kStalledClients, u"not all clients were sent their replies");

  const vlhost::Outcome fresh = host.Ask({.target = "?demo:hello"});
  Expect(fresh.status == 200 && fresh.body.size() == 1024, u"a fresh request was not answered");
  // Read while the 50 replies are still held; after a release some of their memory could already
  // be back.
  const double growth = MemoryInUse() - before;

  // A written body is held again at each of its pieces.
  for (auto& outcome : stalled) {
    while (outcome.wait_for(1ms) != std::future_status::ready) host.ReleaseTransmissions();
    // Each client must have been sent all 4,194,304 bytes, or the growth would be that of smaller
    // replies than the ones asked for.
    Expect(vlhost::Await(std::move(outcome)).bytesWritten == static_cast<uint64_t>(kReplySize),
           u"a stalled client did not get its whole reply");
  }
  return growth;
}

}  // namespace bench
