#include "services/vlxpCommTypes.h"

#include <algorithm>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlEscape.h"

namespace services {

using brask::LogWarning;
using platform::Concat;

namespace {

constexpr std::u16string_view kNewKey = u"NEW";
constexpr std::u16string_view kReplyKey = u"REPLY";
constexpr std::u16string_view kVLRPrefix = u"VLR";
constexpr std::u16string_view kYes = u"Yes";
constexpr std::u16string_view kNo = u"No";
constexpr std::u16string_view kNewParser = u"TvlipcNewRec.FromString: ";
constexpr int32_t kDefaultAskTimeoutSec = 30;
constexpr size_t kUsualTextLength = 160;

// Each token and a separator, then one more separator.
template <typename... Tokens>
std::u16string JoinTokens(const Tokens&... tokens) {
  std::u16string text;
  text.reserve(kUsualTextLength);
  (platform::Append(text, tokens, kTokenSeparator), ...);
  text += kTokenSeparator;
  return text;
}

class TokenReader {
 public:
  explicit TokenReader(std::u16string_view text) : fRest(text) {}

  // Moves to the next token. False when no separator follows it: it is then all that was left.
  bool Next() {
    const brask::Split split = brask::SplitString(fRest, kTokenSeparator);
    fToken = split.left;
    fRest = split.right;
    return split.found;
  }

  std::u16string_view Token() const { return fToken; }
  std::u16string_view Rest() const { return fRest; }

  int32_t Int(int32_t fallback = 0) const { return platform::ParseInt(fToken).value_or(fallback); }
  uint32_t Unsigned() const { return static_cast<uint32_t>(Int()); }
  uint64_t Address() const {
    return static_cast<uint64_t>(platform::ParseInt64(fToken).value_or(0));
  }

 private:
  std::u16string_view fToken;
  std::u16string_view fRest;
};

bool NextField(TokenReader& tokens, std::u16string_view name) {
  if (tokens.Next()) return true;
  LogWarning(Concat(kNewParser, u"no ", name));
  return false;
}

bool ReadNewKey(TokenReader& tokens) {
  if (!tokens.Next()) {
    LogWarning(Concat(u"discarded ", tokens.Token(), kTokenSeparator));
    return false;
  }
  if (tokens.Token() == kNewKey) return true;
  LogWarning(Concat(kNewParser, u"not NEW"));
  return false;
}

bool ReadSender(TokenReader& tokens, TvlipcNewRec& rec) {
  if (!NextField(tokens, u"AskAtTick")) return false;
  rec.AskAtTick = tokens.Unsigned();
  if (!NextField(tokens, u"AskTimeoutSec")) return false;
  rec.AskTimeoutSec = tokens.Int(kDefaultAskTimeoutSec);
  if (!NextField(tokens, u"ReplyToRPID")) return false;
  rec.ReplyToRPID = tokens.Unsigned();
  if (!NextField(tokens, u"RunnerSlot")) return false;
  rec.RunnerSlot = tokens.Int();
  if (!NextField(tokens, u"RunnerKey")) return false;
  rec.RunnerKey = tokens.Int();
  if (!NextField(tokens, u"RefNo")) return false;
  rec.RefNo = tokens.Int();
  if (!NextField(tokens, u"InternalAddress")) return false;
  rec.InternalAddress = tokens.Address();
  if (rec.InternalAddress == 0 && tokens.Token() != u"0") {
    LogWarning(Concat(tokens.Token(), u"; temp gives Int64 of 0"));
  }
  return true;
}

bool ReadWork(TokenReader& tokens, TvlipcNewRec& rec) {
  if (!NextField(tokens, u"WorkMode")) return false;
  rec.WorkMode = StringFirstChar(tokens.Token());
  if (!NextField(tokens, u"WorkPageID")) return false;
  SetVLString35(rec.WorkPageID, tokens.Token());
  if (!tokens.Next()) return false;
  SetVLString10(rec.WorkSession, tokens.Token());
  if (!tokens.Next()) return false;
  SetVLString30(rec.WorkCmd, tokens.Token());
  if (!tokens.Next()) return false;
  if (tokens.Token() != kYes && tokens.Token() != kNo) {
    brask::LogInfo(Concat(kNewParser, u"temp"), tokens.Token());
    brask::LogProgrammerError(u"Not sure how WorkNewSession got here!");
  }
  rec.WorkNewSession = tokens.Token().starts_with(u'Y');
  return true;
}

bool ReadAssignment(TokenReader& tokens, TvlipcNewRec& rec) {
  if (!tokens.Next()) return false;
  rec.AssignedToAPID = tokens.Int();
  if (!tokens.Next()) {
    LogWarning(Concat(u"temp2 contained nothing for AssignedToIRow; temp=", tokens.Token()));
    return false;
  }
  rec.AssignedToIRow = tokens.Int();
  if (tokens.Next()) return true;
  LogWarning(u"temp2 did not contain an unused field");
  return false;
}

bool ReadReplyFields(TokenReader& tokens, TvlipcReplyRec& rec) {
  // These two are stored even when the text breaks off in them.
  bool more = tokens.Next();
  rec.RPID = tokens.Int();
  more = more && tokens.Next();
  rec.RunnerKey = tokens.Int();

  if (!more || !tokens.Next()) return false;
  rec.RefNo = tokens.Int();
  if (!tokens.Next()) return false;
  rec.InternalAddress = tokens.Address();
  if (!tokens.Next()) return false;

  const std::u16string_view status = tokens.Token();
  rec.ReplyStatusStr = status;
  rec.ReplyIsVLR = status.size() > kVLRPrefix.size() && status.starts_with(kVLRPrefix);
  rec.ReplyStatusNo =
      rec.ReplyIsVLR
          ? platform::ParseInt(status.substr(kVLRPrefix.size())).value_or(kUnreadableVLRStatus)
          : tokens.Int();
  return true;
}

}  // namespace

void SetWideCharArray(std::span<char16_t> array, std::u16string_view text) {
  const size_t copied = text.copy(array.data(), array.size());
  std::ranges::fill(text.empty() ? array.first(1) : array.subspan(copied), u'\0');
}

std::u16string_view GetWideCharArray(std::span<const char16_t> array) {
  const std::u16string_view all(array.data(), array.size());
  return all.substr(0, all.find(u'\0'));
}

std::u16string TvlipcNewRec::SIToString() const {
  return JoinTokens(kNewKey, static_cast<int32_t>(AskAtTick), AskTimeoutSec,
                    static_cast<int32_t>(ReplyToRPID), RunnerSlot, RunnerKey, RefNo,
                    static_cast<int64_t>(InternalAddress), EscapeToken({&WorkMode, 1}),
                    EscapeToken(GetVLString35(WorkPageID)), EscapeToken(GetVLString10(WorkSession)),
                    EscapeToken(GetVLString30(WorkCmd)), WorkNewSession ? kYes : kNo,
                    AssignedToAPID, AssignedToIRow, kYes);
}

bool TvlipcNewRec::SIFromString(std::u16string_view text) {
  TokenReader tokens(text);
  return ReadNewKey(tokens) && ReadSender(tokens, *this) && ReadWork(tokens, *this) &&
         ReadAssignment(tokens, *this);
}

std::u16string TvlipcReplyRec::RRToString() const {
  return JoinTokens(kReplyKey, RPID, RunnerKey, RefNo, static_cast<int64_t>(InternalAddress),
                    Concat(ReplyIsVLR ? kVLRPrefix : u"", ReplyStatusNo));
}

TvlipcReplyRec::Parsed TvlipcReplyRec::RRFromString(std::u16string_view text) {
  ReplyIsVLR = false;
  if (text.empty()) return {.ok = true};

  TokenReader tokens(text);
  if (!tokens.Next()) return {};
  if (tokens.Token() != kReplyKey) {
    LogWarning(Concat(u"RRFromString: invalid key: ", tokens.Token(), u"·from·", text));
    return {.tail = tokens.Rest()};
  }
  if (!ReadReplyFields(tokens, *this)) return {};
  return {.ok = true, .tail = tokens.Rest() == kTokenSeparator ? u"" : tokens.Rest()};
}

std::u16string AppStateToStr(int32_t state) {
  switch (state) {
    case kAppStateBusy: return u"Busy";
    case kAppStateLoading: return u"Loading";
    case kAppStateCovered: return u"Covered";
    case kAppStateSuspended: return u"Suspended";
    case kAppStateIdle: return u"Idle";
    default: return Concat(state);
  }
}

}  // namespace services
