// Holds every answer against its request, and against the faults in force while that was open.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "host/Host.h"
#include "soak/Calls.h"

namespace soak {

enum class Fault {
  HubKilled,
  InstancesKilled,
  Terminated,
  ReplyToEarlierLoad,
  VanishedUpload,
  VanishedDownload,
  LateReply,
  DoubledReply,
  ForgedReply,
  TornReply,
  BrokenConfiguration,
  FolderFull,
  FolderGone,
};
inline constexpr size_t kFaultCount = static_cast<size_t>(Fault::FolderGone) + 1;

std::string_view NameOf(Fault fault);

// A verdict says what a request got: one of these, or the name of a situation.
inline constexpr std::string_view kServed = "served";
inline constexpr std::string_view kRefused = "refused (HSE_STATUS_ERROR)";
inline constexpr std::string_view kStarting = "500 VLStarting";
inline constexpr std::string_view kBusy = "500 VLBusy";

// What must never happen.
inline constexpr std::string_view kForeign = "answers that belong to another request";
inline constexpr std::string_view kUnfitting = "answers that fit no fault in force";
inline constexpr std::string_view kBreach = "doubled answers and other breaches of the contract";
inline constexpr std::string_view kHang = "hangs";
inline constexpr std::string_view kCrash = "crashes";

// For each fault, how often it has begun or ended: odd while it is in force.
using FaultClock = std::array<uint32_t, kFaultCount>;

// A request that is under way.
struct OpenCall {
  Call call;  // without its request
  FaultClock begun;
  std::future<vlhost::Outcome> outcome;
};

// Safe on any thread.
class Judge {
 public:
  // A fault is in force from just before it is inflicted until service is back.
  void Begin(Fault fault) { ++fClock[static_cast<size_t>(fault)]; }
  void End(Fault fault) { ++fClock[static_cast<size_t>(fault)]; }

  OpenCall Submit(vlhost::Host& host, Call call) const;

  // Waits for the answer and counts its verdict. That is kServed if the call got what it expects,
  // even a situation page.
  std::string Await(OpenCall open);

  // Counts a failure, and prints the first few.
  void Fail(std::string_view kind, std::string_view detail);

  uint64_t Count(std::string_view verdict) const;
  uint64_t Answers() const { return fAnswers; }
  bool Failed() const { return fFailures > 0; }
  void PrintCounts() const;

 private:
  FaultClock Now() const;
  std::string Weigh(const OpenCall& open, const vlhost::Outcome& outcome);
  void Add(std::string_view verdict);

  std::array<std::atomic<uint32_t>, kFaultCount> fClock{};
  std::atomic<uint64_t> fAnswers = 0;
  std::atomic<uint64_t> fFailures = 0;
  mutable std::mutex fLock;
  std::map<std::string, uint64_t, std::less<>> fCounts;
};

}  // namespace soak
