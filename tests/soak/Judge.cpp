#include "soak/Judge.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/Error.h"

namespace soak {
namespace {

constexpr uint64_t kFailuresShown = 20;
constexpr size_t kBodyShown = 120;
constexpr int kStatusSystem = 211;
constexpr std::array kFailureKinds{kCrash, kHang, kBreach, kForeign, kUnfitting};

struct FaultTraits {
  std::string_view name;
  std::vector<std::string_view> excuses;  // what any request may get while the fault is in force
};

// In the order of Fault.
const std::array<FaultTraits, kFaultCount> kTraits{{
    {"hub killed", {"HubNotFound"}},
    {"instances killed", {"AppNotRunning", "RequestTimeout"}},
    {"TerminateExtension", {kBusy, kStarting}},
    {"reply to an earlier load"},
    {"client gone in an upload"},
    {"client gone in a download"},
    {"late reply"},
    {"doubled reply"},
    {"forged reply"},
    {"torn reply"},
    {"configuration file broken"},
    // The application says VLR-4, which is the busy page, when it cannot write its reply.
    {"IPC folder full", {"HubNotFound", "AppIDBusy"}},
    // The plain 500 is for a content file that went with the folder.
    {"IPC folder gone",
     {"HubNotFound", "AppIDBusy", "AppNotRunning", "RequestTimeout", "500 Internal Server Error"}},
}};

bool WasInForce(size_t fault, const FaultClock& from, const FaultClock& to) {
  return from[fault] % 2 == 1 || from[fault] != to[fault];
}

bool IsExcused(std::string_view verdict, const FaultClock& from, const FaultClock& to) {
  for (size_t fault = 0; fault < kFaultCount; ++fault) {
    if (WasInForce(fault, from, to) && std::ranges::count(kTraits[fault].excuses, verdict) > 0) {
      return true;
    }
  }
  return false;
}

bool HoldsForeignToken(std::string_view body, std::string_view own) {
  for (size_t at = 0; (at = body.find(kTokenLead, at)) != body.npos; ++at) {
    if (!body.substr(at).starts_with(own)) return true;
  }
  return false;
}

std::string Describe(const OpenCall& open, const vlhost::Outcome& outcome, const FaultClock& now) {
  std::string text = open.call.request.target + " got \"" + outcome.rawStatus + "\" " +
                     outcome.HeaderValue("X-Status-Situation").value_or("") + " \"" +
                     outcome.body.substr(0, kBodyShown) + "\"; in force:";
  std::ranges::replace(text, '\n', ' ');
  for (size_t fault = 0; fault < kFaultCount; ++fault) {
    if (WasInForce(fault, open.begun, now)) text.append(" [").append(kTraits[fault].name) += ']';
  }
  return text;
}

void PrintCount(std::string_view what, uint64_t count) {
  std::printf("  %9" PRIu64 "  %s\n", count, std::string(what).c_str());
}

}  // namespace

std::string_view NameOf(Fault fault) { return kTraits[static_cast<size_t>(fault)].name; }

FaultClock Judge::Now() const {
  FaultClock now;
  std::ranges::copy(fClock, now.begin());
  return now;
}

OpenCall Judge::Submit(vlhost::Host& host, Call call) const {
  vlhost::Request request = std::exchange(call.request, {.target = call.request.target});
  const FaultClock begun = Now();
  return {std::move(call), begun, host.Submit(std::move(request))};
}

std::string Judge::Await(OpenCall open) {
  vlhost::Outcome outcome;
  try {
    outcome = vlhost::Await(std::move(open.outcome));
  } catch (const platform::Exception&) {
    Fail(kHang, open.call.request.target);
    return std::string(kHang);
  }
  if (open.call.seen) outcome.body = *open.call.seen;
  ++fAnswers;
  return Weigh(open, outcome);
}

std::string Judge::Weigh(const OpenCall& open, const vlhost::Outcome& outcome) {
  const Call& call = open.call;
  const FaultClock now = Now();
  const auto fail = [&](std::string_view kind) {
    Fail(kind, Describe(open, outcome, now));
    return std::string(kind);
  };
  const auto pass = [this](std::string_view verdict) {
    Add(verdict);
    return std::string(verdict);
  };

  if (HoldsForeignToken(outcome.body, call.token)) return fail(kForeign);
  // The log must account for each of these; see Soak::CheckRefusals.
  if (outcome.delivery == vlhost::Delivery::ServerError) return pass(kRefused);
  if (call.situation.empty() && outcome.status == call.status &&
      (!call.body || outcome.body == *call.body)) {
    return pass(kServed);
  }

  std::string verdict = outcome.rawStatus;
  if (outcome.status == kStatusSystem) {
    verdict = outcome.HeaderValue("X-Status-Situation").value_or("");
    // The built-in pages, which stand in for the configured ones, do not show the request.
    const bool mayBeBuiltIn =
        WasInForce(static_cast<size_t>(Fault::BrokenConfiguration), open.begun, now);
    if (outcome.body.find(call.token) == std::string::npos && !mayBeBuiltIn) {
      return fail(kUnfitting);
    }
    if (verdict == call.situation) {
      Add(verdict + ", provoked by the request itself");
      return std::string(kServed);
    }
  }
  return IsExcused(verdict, open.begun, now) ? pass(verdict) : fail(kUnfitting);
}

void Judge::Add(std::string_view verdict) {
  const std::lock_guard lock(fLock);
  ++fCounts[std::string(verdict)];
}

void Judge::Fail(std::string_view kind, std::string_view detail) {
  Add(kind);
  if (++fFailures > kFailuresShown) return;
  std::printf("FAILED: %s: %s\n", std::string(kind).c_str(), std::string(detail).c_str());
}

uint64_t Judge::Count(std::string_view verdict) const {
  const std::lock_guard lock(fLock);
  const auto found = fCounts.find(verdict);
  return found == fCounts.end() ? 0 : found->second;
}

void Judge::PrintCounts() const {
  PrintCount("answers checked", fAnswers);
  {
    const std::lock_guard lock(fLock);
    for (const auto& [verdict, count] : fCounts) {
      if (std::ranges::count(kFailureKinds, verdict) == 0) PrintCount(verdict, count);
    }
  }
  for (const std::string_view kind : kFailureKinds) PrintCount(kind, Count(kind));
}

}  // namespace soak
