#include "platform/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/Error.h"
#include "platform/Escape.h"
#include "platform/Text.h"

namespace platform {
namespace {

// The parser refuses a number that its floating-point type cannot hold, so it gets the widest.
using Json =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, int64_t, uint64_t, long double>;

bool IsJson(std::string_view utf8) {
  // The parser would stop at a zero byte, and pass over a byte-order mark.
  return utf8.find('\0') == utf8.npos && !utf8.starts_with('\xEF') &&
         Json::accept(utf8.begin(), utf8.end());
}

[[noreturn]] void RefuseText() { throw EConvertError(u"The text is not valid JSON"); }

}  // namespace

// The parser only checks, which it does without recursion. Nothing is decoded and written again.
std::string CompactJson(std::string_view utf8) {
  if (!IsJson(utf8)) RefuseText();
  std::string compact(utf8);
  size_t size = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : utf8) {
    if (inString || static_cast<unsigned char>(c) > ' ') compact[size++] = c;
    if (c == '"' && !escaped) inString = !inString;
    escaped = c == '\\' && !escaped;
  }
  compact.resize(size);
  return compact;
}

std::u16string EscapeJson(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') escaped += u'\\';
    AppendPrintable(escaped, c);
  }
  return escaped;
}

}  // namespace platform

namespace platform {
namespace {

constexpr size_t kMostDigits = 6000;  // more than tell the widest type's largest number from beyond
constexpr int64_t kMostPower = 1'000'000'000;

bool IsJsonBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Within a string, a character that neither ends it, nor begins an escape, nor is refused there.
bool IsPlainInString(char16_t c) { return c >= 0x20 && c != u'"' && c != u'\\'; }

int HexValue(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  const char16_t lower = LowerAscii(c);
  return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

}  // namespace

enum class JsonChecker::State {
  Value,       // a value must come
  FirstItem,   // after "[": a value or "]"
  FirstKey,    // after "{": a key or "}"
  Key,         // after "," in an object
  Colon,       // after a key
  AfterValue,  // "," or the end of the array or object, or the end of the text
  String,
  KeyString,
  Escape,
  KeyEscape,
  Literal,
  Minus,  // of a number: "-"
  Zero,   // "0" that begins it
  Integer,
  Point,
  Fraction,
  ExponentMark,
  ExponentSign,
  Exponent,
  Broken,
};

// Most of a string is characters that stand for themselves, which are passed over in a run.
void JsonChecker::Add(std::u16string_view piece) {
  for (size_t at = 0; at < piece.size(); ++at) {
    if (fState == State::Broken) return;
    if ((fState == State::String || fState == State::KeyString) && !fHighSurrogate) {
      while (at < piece.size() && IsPlainInString(piece[at])) ++at;
      if (at == piece.size()) return;
    }
    if (!Take(piece[at])) fState = State::Broken;
  }
}

bool JsonChecker::IsJson() {
  if (fState >= State::Minus && fState <= State::Exponent && !EndNumber()) return false;
  return fState == State::AfterValue && fOpen.empty();
}

void JsonChecker::Finish() {
  if (!IsJson()) RefuseText();
}

bool JsonChecker::Take(char16_t c) {
  switch (fState) {
    case State::Value:
    case State::FirstItem:
      if (IsJsonBlank(c)) return true;
      if (fState == State::FirstItem && c == u']') return EndValue() && TakeAfterValue(c);
      return TakeValue(c);
    case State::FirstKey:
    case State::Key:
      if (IsJsonBlank(c)) return true;
      if (fState == State::FirstKey && c == u'}') return EndValue() && TakeAfterValue(c);
      if (c != u'"') return false;
      fState = State::KeyString;
      return true;
    case State::Colon:
      if (IsJsonBlank(c)) return true;
      if (c != u':') return false;
      fState = State::Value;
      return true;
    case State::AfterValue: return TakeAfterValue(c);
    case State::String:
    case State::KeyString:
    case State::Escape:
    case State::KeyEscape: return TakeInString(c);
    case State::Literal:
      if (c != fLiteral.front()) return false;
      fLiteral.remove_prefix(1);
      if (fLiteral.empty()) return EndValue();
      return true;
    case State::Broken: return false;
    default: return TakeNumber(c);
  }
}

bool JsonChecker::TakeValue(char16_t c) {
  constexpr std::u16string_view kLiterals[] = {u"true", u"false", u"null"};
  switch (c) {
    case u'{':
    case u'[':
      fOpen.push_back(c == u'{');
      fState = c == u'{' ? State::FirstKey : State::FirstItem;
      return true;
    case u'"': fState = State::String; return true;
    case u'-': fState = State::Minus; break;
    default:
      if (IsDigit(c)) {
        fState = State::Minus;
        return TakeNumber(c);
      }
      for (const std::u16string_view literal : kLiterals) {
        if (c != literal.front()) continue;
        fLiteral = literal.substr(1);
        fState = State::Literal;
        return true;
      }
      return false;
  }
  return true;
}

// A value has ended: what comes next depends on what holds it.
bool JsonChecker::EndValue() {
  fState = State::AfterValue;
  return true;
}

bool JsonChecker::TakeAfterValue(char16_t c) {
  if (IsJsonBlank(c)) return true;
  if (fOpen.empty()) return false;
  const bool inObject = fOpen.back();
  if (c == u',') {
    fState = inObject ? State::Key : State::Value;
    return true;
  }
  if (c != (inObject ? u'}' : u']')) return false;
  fOpen.pop_back();
  return true;
}

bool JsonChecker::TakeInString(char16_t c) {
  const bool isKey = fState == State::KeyString || fState == State::KeyEscape;
  const State string = isKey ? State::KeyString : State::String;
  if (fHexDigits > 0) {
    const int digit = HexValue(c);
    if (digit < 0) return false;
    fCode = fCode * 16 + static_cast<char32_t>(digit);
    if (--fHexDigits > 0) return true;
    const bool isHigh = fCode >= 0xD800 && fCode <= 0xDBFF;
    const bool isLow = fCode >= 0xDC00 && fCode <= 0xDFFF;
    if (isLow != fHighSurrogate) return false;
    fHighSurrogate = isHigh;
    fState = string;
    return true;
  }
  if (fState == State::Escape || fState == State::KeyEscape) {
    constexpr std::u16string_view kEscaped = u"\"\\/bfnrt";
    if (fHighSurrogate && c != u'u') return false;
    if (c == u'u') {
      fCode = 0;
      fHexDigits = 4;
      return true;
    }
    if (kEscaped.find(c) == kEscaped.npos) return false;
    fState = string;
    return true;
  }
  if (fHighSurrogate) {
    // Only another escape may follow the first half of a pair.
    if (c != u'\\') return false;
    fState = isKey ? State::KeyEscape : State::Escape;
    return true;
  }
  if (c < 0x20) return false;
  if (c == u'\\') {
    fState = isKey ? State::KeyEscape : State::Escape;
    return true;
  }
  if (c != u'"') return true;
  if (isKey) {
    fState = State::Colon;
    return true;
  }
  return EndValue();
}

bool JsonChecker::TakeNumber(char16_t c) {
  const auto addDigit = [this](char16_t digit, bool beforePoint) {
    if (fDigits.empty() && digit == u'0') {
      if (!beforePoint) --fPower;  // a zero before the first significant digit
      return;
    }
    if (beforePoint) ++fPower;
    if (fDigits.size() < kMostDigits) {
      fDigits += static_cast<char>(digit);
    } else if (digit != u'0') {
      fDropped = true;
    }
  };
  switch (fState) {
    case State::Minus:
      if (!IsDigit(c)) return false;
      fDigits.clear();
      fDropped = false;
      fPower = fExponent = 0;
      fNegativeExponent = false;
      fState = c == u'0' ? State::Zero : State::Integer;
      addDigit(c, true);
      return true;
    case State::Integer:
      if (IsDigit(c)) {
        addDigit(c, true);
        return true;
      }
      [[fallthrough]];
    case State::Zero:
      if (c == u'.') {
        fState = State::Point;
        return true;
      }
      if (c == u'e' || c == u'E') {
        fState = State::ExponentMark;
        return true;
      }
      break;
    case State::Point:
    case State::Fraction:
      if (IsDigit(c)) {
        addDigit(c, false);
        fState = State::Fraction;
        return true;
      }
      if (fState == State::Point) return false;
      if (c == u'e' || c == u'E') {
        fState = State::ExponentMark;
        return true;
      }
      break;
    case State::ExponentMark:
      if (c == u'+' || c == u'-') {
        fNegativeExponent = c == u'-';
        fState = State::ExponentSign;
        return true;
      }
      [[fallthrough]];
    case State::ExponentSign:
    case State::Exponent:
      if (IsDigit(c)) {
        fExponent = std::min(kMostPower, fExponent * 10 + (c - u'0'));
        fState = State::Exponent;
        return true;
      }
      if (fState != State::Exponent) return false;
      break;
    default: return false;
  }
  return EndNumber() && TakeAfterValue(c);
}

// The parser takes a number that fits no integer as the widest floating-point type, and refuses
// one that it holds as infinite.
bool JsonChecker::EndNumber() {
  if (fState == State::Minus || fState == State::Point || fState == State::ExponentMark ||
      fState == State::ExponentSign) {
    return false;
  }
  fState = State::AfterValue;
  if (fDigits.empty()) return true;
  // The number lies at or above a tenth of 10 to the power, and below the power itself.
  const int64_t power = fPower + (fNegativeExponent ? -fExponent : fExponent);
  constexpr int64_t kLargestPower = std::numeric_limits<long double>::max_exponent10;
  if (power <= kLargestPower) return true;
  if (power > kLargestPower + 1) return false;
  std::string text = "0." + fDigits + (fDropped ? "1" : "") + "e" + std::to_string(power);
  return std::isfinite(std::strtold(text.c_str(), nullptr));
}

// Runs of characters that change nothing of the state go in one.
void JsonCompacter::Add(std::u16string_view piece, std::u16string& kept) {
  while (!piece.empty()) {
    if (!fEscaped) {
      size_t run = 0;
      while (run < piece.size() && piece[run] != u'"' && piece[run] != u'\\' &&
             (fInString || piece[run] > u' ')) {
        ++run;
      }
      kept += piece.substr(0, run);
      piece.remove_prefix(run);
      if (piece.empty()) return;
    }
    const char16_t c = piece.front();
    piece.remove_prefix(1);
    if (fInString || c > u' ') kept += c;
    if (c == u'"' && !fEscaped) fInString = !fInString;
    fEscaped = c == u'\\' && !fEscaped;
  }
}

}  // namespace platform
