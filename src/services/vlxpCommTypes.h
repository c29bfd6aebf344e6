// The NEW and REPLY records and their text forms. No conversion raises or touches shared state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/vlxpHubConst.h"

namespace services {

// Each holds text up to its first zero; a full one has no terminator.
using TvlString4 = std::array<char16_t, 4>;
using TvlString10 = std::array<char16_t, 10>;
using TvlString25 = std::array<char16_t, 25>;
using TvlString30 = std::array<char16_t, 30>;
using TvlString35 = std::array<char16_t, 35>;

// A text that is too long is cut.
void SetWideCharArray(std::span<char16_t> array, std::u16string_view text);
// A view of `array`.
std::u16string_view GetWideCharArray(std::span<const char16_t> array);

inline void SetVLString4(TvlString4& a, std::u16string_view text) { SetWideCharArray(a, text); }
inline void SetVLString10(TvlString10& a, std::u16string_view text) { SetWideCharArray(a, text); }
inline void SetVLString25(TvlString25& a, std::u16string_view text) { SetWideCharArray(a, text); }
inline void SetVLString30(TvlString30& a, std::u16string_view text) { SetWideCharArray(a, text); }
inline void SetVLString35(TvlString35& a, std::u16string_view text) { SetWideCharArray(a, text); }

inline std::u16string_view GetVLString4(const TvlString4& a) { return GetWideCharArray(a); }
inline std::u16string_view GetVLString10(const TvlString10& a) { return GetWideCharArray(a); }
inline std::u16string_view GetVLString25(const TvlString25& a) { return GetWideCharArray(a); }
inline std::u16string_view GetVLString30(const TvlString30& a) { return GetWideCharArray(a); }
inline std::u16string_view GetVLString35(const TvlString35& a) { return GetWideCharArray(a); }

// Zero for an empty text.
constexpr char16_t StringFirstChar(std::u16string_view text) {
  return text.empty() ? u'\0' : text.front();
}

// Describes one request to the hub.
struct TvlipcNewRec {
  uint64_t InternalAddress = 0;  // the runner's reference to the job, echoed in the reply
  uint32_t AskAtTick = 0;
  int32_t AskTimeoutSec = 0;
  uint32_t ReplyToRPID = 0;
  int32_t RunnerSlot = 0;
  int32_t RunnerKey = 0;
  int32_t RefNo = 0;
  uint32_t QueueAtTick = 0;    // not in the text
  int32_t WorkAppIDNum = 0;    // not in the text
  uint32_t WorkAskForPID = 0;  // not in the text; 0 for any instance
  char16_t WorkMode = 0;
  TvlString35 WorkPageID{};
  TvlString10 WorkSession{};
  TvlString30 WorkCmd{};
  bool WorkNewSession = false;
  TvlString25 SchAppID{};  // not in the text
  int32_t AssignedToAPID = 0;
  int32_t AssignedToIRow = 0;
  int32_t Unused = 0;  // not in the text

  // One line of exactly sixteen tokens, whatever the fields hold; see EscapeToken.
  std::u16string SIToString() const;

  // Leaves the fields that are not in the text alone. After false the others are not to be relied
  // on; most faults are logged.
  bool SIFromString(std::u16string_view text);

  bool operator==(const TvlipcNewRec&) const = default;
};

// The ReplyStatusNo of a "VLR" status whose number cannot be read.
inline constexpr int32_t kUnreadableVLRStatus = -945832;

// Tells a runner that the answer to a request is ready, or why there is none.
struct TvlipcReplyRec {
  int32_t RPID = 0;
  int32_t RunnerKey = 0;
  int32_t RefNo = 0;
  uint64_t InternalAddress = 0;
  std::u16string ReplyStatusStr;  // the token as received; not used for writing
  bool ReplyIsVLR = false;        // the status is the framework's, not HTTP's
  int32_t ReplyStatusNo = 0;

  struct Parsed {
    bool ok = false;
    std::u16string_view tail;  // what follows the record, or a wrong key; a view of the text
  };

  std::u16string RRToString() const;

  // Reads the record at the start of `text`. An empty text is `ok` and only clears ReplyIsVLR.
  Parsed RRFromString(std::u16string_view text);

  bool operator==(const TvlipcReplyRec&) const = default;
};

// The name of an application state, or else its number.
std::u16string AppStateToStr(int32_t state);

}  // namespace services
