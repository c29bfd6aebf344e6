// Terms that the runner shares with the hub and the applications.
#pragma once

#include <cstdint>
#include <string_view>

namespace services {

// The AppIDs of the requests that are for the hub, and for the runner itself.
inline constexpr std::u16string_view kHubAppID = u"h";
inline constexpr std::u16string_view kRunnerAppID = u"r";

// Follows each token of a text that travels between them.
inline constexpr std::u16string_view kTokenSeparator = u"^ ";

inline constexpr int32_t kAppStateBusy = -16;
inline constexpr int32_t kAppStateLoading = -13;
inline constexpr int32_t kAppStateCovered = -9;
inline constexpr int32_t kAppStateSuspended = -1;
inline constexpr int32_t kAppStateIdle = 1;

// What scheduling made of one request.
struct TvlipcScheduleOutputRec {
  uint64_t InternalAddress = 0;
  int32_t RefNo = 0;
  int32_t RunnerKey = 0;
  int32_t AppIDState = 0;
  int32_t AssignedToAPID = 0;
};

}  // namespace services
