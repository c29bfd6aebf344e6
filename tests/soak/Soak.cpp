#include "soak/Soak.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace soak {
namespace {

using platform::CurrentResourceUsage;
using platform::ResourceUsage;

constexpr int kJobSlots = 1000;
constexpr int kLastRefNo = 999'999;
constexpr int kRefNoAfterWrap = 3;
constexpr int kWarmUpShare = 20;  // a twentieth of the requests
constexpr size_t kBodyBytes = 64 * 1024;
constexpr double kMegabyte = 1e6;
constexpr double kKilobyte = 1e3;
constexpr double kMostGrowthMB = 5;
constexpr std::chrono::seconds kLongestRecovery{5};

// What the runner holds at a quiet moment varies by a few KB, with what its own threads are doing
// and with the job slots that have served a first request. That stays far below this margin, which
// a leak of a few bytes a request overruns within the steady load.
constexpr int64_t kHeapMargin = 64 * 1024;
// Under Windows, the thread runtime that is linked into the DLL keeps records that an unloading
// leaves behind, about 1 KB: of the runner's own answer-port thread, of the thread that loaded it,
// and of a few static locks. The runner sleeps and waits on the clients' threads without leaving a
// record of them, so the steady load leaves no more.
constexpr int64_t kLeftByAnUnloading = 4 * 1024;
// An exception that the runner throws and catches on a client's thread, as a broken configuration
// file brings, gives that thread a record and the state of its exceptions, about 0.6 KB.
constexpr int64_t kLeftForEachClient = 1024;
constexpr size_t kRoundsToJudge = 4;
constexpr size_t kMessagesShown = 60;

double KB(int64_t bytes) { return static_cast<double>(bytes) / kKilobyte; }

constexpr std::string_view kUnmet = "other conditions not met";

}  // namespace

Soak::Soak(Plan plan)
    : fPlan(std::move(plan)),
      fIpcFolder(fPlan.smallVolume.empty() ? fSite.Config().DataPath(u"vlIPC")
                                           : fPlan.smallVolume + u"\\vlIPC"),
      fClients(fPlan.connections, [this](uint64_t turn) { Ask(EverydayCall(turn)); }) {
  fSite.SetRunner("WorkingFolder", platform::Utf8(fIpcFolder));
  fSite.SetCentral("RunnerTimeoutSec", std::to_string(fPlan.timeoutSec));
}

bool Soak::Run() {
  fSite.StartHub();
  for (auto& instance : fInstances) instance.emplace();
  Load();
  fSite.OpenGate();

  RunSteadily();
  if (fPlan.judgesGrowth) SendBodyToEveryJob();
  RunRounds();
  CheckEverySlotIsFree();
  RequireNeighbours();
  Unload();

  PrintRecoveries();
  CheckRefusals();
  fJudge.PrintCounts();
  if (fJudge.Failed()) PrintLastLogged();
  return !fJudge.Failed();
}

// The rounds stop after the round of the first failure, and the runner's log goes with the run.
// Its last messages tell of a failure near the end of that round; of one earlier in it, they are
// mostly of the requests that came after.
void Soak::PrintLastLogged() const {
  const std::vector<std::string> log = fSite.Log();
  std::printf("the runner's last %zu messages:\n", std::min(log.size(), kMessagesShown));
  for (size_t at = log.size() - std::min(log.size(), kMessagesShown); at < log.size(); ++at) {
    std::printf("  %s\n", log[at].c_str());
  }
}

void Soak::RunSteadily() {
  const auto start = std::chrono::steady_clock::now();
  const int warmUp = fPlan.requests / kWarmUpShare;
  fClients.Run(warmUp);
  const ResourceUsage warm = CurrentResourceUsage();
  fClients.Run(fPlan.requests - warmUp);
  std::printf("%d requests from %d connections in %.1f s\n", fPlan.requests, fPlan.connections,
              Seconds(std::chrono::steady_clock::now() - start).count());
  CheckGrowth("after the warm-up", warm, /*ofMemory=*/true);
  CheckHeapGrowth(warm);

  if (fPlan.requests <= kLastRefNo) return;
  const size_t wraps = fSite.CountLogged("W3011");
  std::printf("  wraps of the request numbers (W3011): %zu\n", wraps);
  Require(wraps > 0, "the request numbers wrap");
}

// Jobs that kept these bodies would hold more than ten times the growth that is allowed.
void Soak::SendBodyToEveryJob() {
  const ResourceUsage before = CurrentResourceUsage();
  for (int slot = 0; slot < kJobSlots; ++slot) {
    Require(Ask(FormCall(kBodyBytes)) == kServed, "each job takes a body");
  }
  std::printf("a body of %zu KB through each of the %d jobs\n", kBodyBytes / 1024, kJobSlots);
  CheckGrowth("afterwards", before, /*ofMemory=*/true);
}

void Soak::RunRounds() {
  const auto start = std::chrono::steady_clock::now();
  ResourceUsage afterFirst = CurrentResourceUsage();
  int round = 0;
  for (; round < fPlan.rounds && !fJudge.Failed(); ++round) {
    fClients.Start();
    RunRound(round);
    fClients.Pause();
    fClients.Drain();
    if (round == 0) afterFirst = CurrentResourceUsage();
    CountRound(round);
  }
  std::printf("%d round(s) of faults under load in %.1f s, with a time-out of %d s\n", round,
              Seconds(std::chrono::steady_clock::now() - start).count(), fPlan.timeoutSec);
  CheckGrowth("after the first round", afterFirst, /*ofMemory=*/false);
  CheckHeapLevels();
}

void Soak::CountRound(int round) {
  const ResourceUsage now = CurrentResourceUsage();
  const int64_t held = fHeldAfterRounds.emplace_back(now.heapBytes - fHeapBeforeLoad);
  std::printf(
      "  after round %d: heap %.1f KB, %.1f KB of it held by the running load; the process "
      "%.1f MB resident\n",
      round + 1, KB(now.heapBytes), KB(held), static_cast<double>(now.residentBytes) / kMegabyte);
}

// Each round loads the runner afresh, so a load that keeps something shows in what its unloading
// leaves. The first unloading ends the steady load.
void Soak::CheckHeapLevels() {
  if (fLeftByUnloads.empty()) return;
  const auto [least, most] = std::ranges::minmax(fLeftByUnloads);
  std::printf(
      "  left in the heap by an unloading: %.1f KB after the steady load, %.1f to %.1f KB\n",
      KB(fLeftByUnloads.front()), KB(least), KB(most));
  if (!fPlan.judgesHeap) return;
  Require(fLeftByUnloads.front() <= kLeftByAnUnloading,
          "the unloading after the steady load leaves less than 4 KB in the heap");
  Require(most <= kLeftByAnUnloading + fPlan.connections * kLeftForEachClient,
          "an unloading leaves less than 4 KB and 1 KB for each client in the heap");
  if (fHeldAfterRounds.size() < kRoundsToJudge) {
    std::printf("  too few rounds to judge whether the heap levels off\n");
    return;
  }
  const auto quarter = static_cast<ptrdiff_t>(fHeldAfterRounds.size() / kRoundsToJudge);
  const int64_t first =
      *std::max_element(fHeldAfterRounds.begin(), fHeldAfterRounds.begin() + quarter);
  const int64_t last = *std::max_element(fHeldAfterRounds.end() - quarter, fHeldAfterRounds.end());
  std::printf(
      "  held by the load after a round: at most %.1f KB in the first quarter of the rounds, "
      "%.1f KB in the last\n",
      KB(first), KB(last));
  Require(last <= first + kHeapMargin, "the heap held by a load levels off across the rounds");
}

// A request passes over a busy slot to the next number, so the numbers run on without a gap only
// while every slot is free. The status page shows the number of its own request.
void Soak::CheckEverySlotIsFree() {
  const auto shownRefNo = [this] {
    constexpr std::string_view kLine = "<li>Refno=";
    const std::string page = fSite.Ask({.target = "?r:echo"}).body;
    const size_t line = page.find(kLine);
    return line == page.npos ? 0 : std::atoi(page.c_str() + line + kLine.size());
  };
  const auto after = [](int refNo) { return refNo == kLastRefNo ? kRefNoAfterWrap : refNo + 1; };
  int expected = after(shownRefNo());
  int refused = 0;
  for (int slot = 0; slot < kJobSlots; ++slot, expected = after(expected)) {
    if (fSite.Ask({.target = "?r:vers"}).status != 200) ++refused;
  }
  Require(refused == 0 && shownRefNo() == expected, "every slot is free in the end");
}

void Soak::CheckRefusals() {
  const size_t busySlot = fSite.CountLogged("ERROR AllocJob: E9010");
  const size_t noRunner = fSite.CountLogged("nil ISAPI runner");
  std::printf("refusals in the log: %zu for a busy slot (E9010), %zu after TerminateExtension\n",
              busySlot, noRunner);
  Require(busySlot + noRunner == fJudge.Count(kRefused), "the log accounts for every refusal");
}

void Soak::CheckGrowth(const char* phase, const ResourceUsage& before, bool ofMemory) {
  if (!fPlan.judgesGrowth) return;
  const ResourceUsage now = CurrentResourceUsage();
  const double from = static_cast<double>(before.residentBytes) / kMegabyte;
  const double to = static_cast<double>(now.residentBytes) / kMegabyte;
  std::printf("  %s: handles %u to %u, threads %u to %u, resident memory %.1f to %.1f MB\n", phase,
              before.handles, now.handles, before.threads, now.threads, from, to);
  Require(now.handles <= before.handles, "handles do not grow");
  Require(now.threads <= before.threads, "threads do not grow");
  if (ofMemory) Require(to - from < kMostGrowthMB, "resident memory grows by less than 5 MB");
}

// All of these requests are served by one load, so anything that one of them kept shows here.
void Soak::CheckHeapGrowth(const ResourceUsage& warm) {
  const int64_t now = CurrentResourceUsage().heapBytes;
  std::printf("  after the warm-up: heap %.1f to %.1f KB\n", KB(warm.heapBytes), KB(now));
  if (fPlan.judgesHeap) {
    Require(now <= warm.heapBytes + kHeapMargin, "the heap does not grow under steady load");
  }
}

void Soak::PrintRecoveries() {
  std::printf("  %-28s %5s  %s\n", "fault", "times", "service back within");
  for (const auto& [fault, record] : fRecords) {
    const std::string name(NameOf(fault));
    std::printf("  %-28s %5d  %.2f s\n", name.c_str(), record.times, record.worstRecovery.count());
    if (fPlan.judgesTime) {
      Require(record.worstRecovery <= kLongestRecovery, name + ": service is back within 5 s");
    }
  }
  if (fPlan.smallVolume.empty()) {
    std::printf("  %-28s NOT RUN: there is no small volume to fill\n",
                std::string(NameOf(Fault::FolderFull)).c_str());
  }
}

void Soak::Require(bool condition, std::string_view what) {
  if (!condition) fJudge.Fail(kUnmet, what);
}

// Without workers each client is in the runner on its own thread, so all can be there at once.
void Soak::Load() {
  fHeapBeforeLoad = CurrentResourceUsage().heapBytes;
  fRunnerModule.emplace(fSite.LibraryFile());
  platform::CountHeapOf(fSite.LibraryFile());
  fSite.Load(/*workers=*/0);
}

void Soak::Unload() {
  fSite.Host().Stop();
  for (const vlhost::Breach& breach : fSite.Host().TakeBreaches()) {
    fJudge.Fail(kBreach, vlhost::Describe(breach));
  }
  fSite.Unload();
  fRunnerModule.reset();
  fLeftByUnloads.push_back(CurrentResourceUsage().heapBytes - fHeapBeforeLoad);
  fHeapBeforeLoad = CurrentResourceUsage().heapBytes;
}

// A sanitizer's report in one of them ends it, too.
void Soak::RequireNeighbours() {
  for (const uint32_t pid : {fSite.TheHub().Pid(), fInstances[0]->Pid(), fInstances[1]->Pid()}) {
    if (platform::ProcessRunState(pid) != platform::RunState::Running) {
      fJudge.Fail(kCrash, "the stand-in with the process id " + std::to_string(pid));
    }
  }
}

std::string Soak::Ask(Call call) {
  return fJudge.Await(fJudge.Submit(fSite.Host(), std::move(call)));
}

// Submits such calls until one gets a slot. A refusal is complete when Submit returns.
OpenCall Soak::Admit(const std::function<Call()>& make) {
  for (;;) {
    OpenCall open = fJudge.Submit(fSite.Host(), make());
    if (open.outcome.wait_for(Seconds(0)) != std::future_status::ready) return open;
    std::promise<vlhost::Outcome> again;
    const vlhost::Outcome outcome = std::exchange(open.outcome, again.get_future()).get();
    again.set_value(outcome);
    if (outcome.delivery != vlhost::Delivery::ServerError) return open;
    fJudge.Await(std::move(open));
  }
}

}  // namespace soak
