// One run of the soak: a site, its load, and the faults that are inflicted on it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Programs.h"
#include "soak/Clients.h"
#include "soak/Judge.h"
#include "system/Site.h"

namespace soak {

struct Plan {
  int connections;
  int requests;  // without a fault, before the rounds
  int rounds;    // each has every fault
  int timeoutSec;
  bool judgesTime;
  bool judgesGrowth;
  // The heap is the runner's own under Windows, and the whole process's on Linux.
  bool judgesHeap;
  std::u16string smallVolume;  // a folder that can be filled; without one, that fault is left out
};

class Soak {
 public:
  explicit Soak(Plan plan);

  // Prints as it goes, and returns whether all was well. Raises when it cannot go on; the runner
  // may then be stuck, so the object must not be destroyed.
  bool Run();

 private:
  using Seconds = std::chrono::duration<double>;
  using Step = std::function<void()>;

  struct Record {
    int times = 0;
    Seconds worstRecovery{};
  };

  // --- Soak.cpp: the phases and their checks. ---

  void RunSteadily();
  void SendBodyToEveryJob();
  void RunRounds();
  void CheckEverySlotIsFree();
  void CheckRefusals();
  void CheckGrowth(const char* phase, const platform::ResourceUsage& before, bool ofMemory);
  void CheckHeapGrowth(const platform::ResourceUsage& warm);
  void CountRound(int round);
  void CheckHeapLevels();
  void PrintRecoveries();
  void PrintLastLogged() const;
  void Require(bool condition, std::string_view what);

  void Load();
  void Unload();
  void RequireNeighbours();
  std::string Ask(Call call);
  OpenCall Admit(const std::function<Call()>& make);

  // --- Faults.cpp. ---

  void RunRound(int round);
  void Strike(
      Fault fault, const Step& inflict, const Step& lift = [] {});
  void AwaitLoad();
  void AwaitVerdict(
      std::string_view verdict, const Step& beforeEach = [] {});
  void AwaitService();
  void Provoke(Fault fault, const std::vector<std::function<Call()>>& calls);
  void ProvokeReplies(Fault fault, const std::vector<vlapp::Script>& scripts);
  std::vector<OpenCall> HoldReplies(const std::u16string& untilFile, std::string_view situation);

  void KillHub(bool noticed);
  void KillInstances();
  void Terminate();
  void ReplyToEarlierLoad();
  void Vanish();
  void SendBadReplies();
  void ReplyLate();
  void BreakConfiguration(std::u16string_view file);
  void FillFolder();
  void RemoveFolder();

  const Plan fPlan;
  test::Site fSite;
  const std::u16string fIpcFolder;  // without a delimiter
  std::array<std::optional<test::Instance>, 2> fInstances;
  // Holds the runner's module from before each start-up until after its unloading, so that its heap
  // is counted from its first request for memory to its last.
  std::optional<platform::Library> fRunnerModule;
  int64_t fHeapBeforeLoad = 0;
  std::vector<int64_t> fLeftByUnloads;    // in the heap, in their order
  std::vector<int64_t> fHeldAfterRounds;  // in the heap, by the load that runs then
  Judge fJudge;
  std::map<Fault, Record> fRecords;
  Clients fClients;
};

}  // namespace soak
