// The text forms of Booleans, numbers, dates and bytes.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "xml/XmlTreeMessages.h"
#include "xml/XmlTreeText.h"

namespace xml {
namespace {

using platform::DateTime;
using std::chrono::minutes;

constexpr int kMaxSignificantDigits = 9;

// A digit's value is its index here; encoding indexes the string and decoding searches it, so the
// order must not change.
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

template <typename Int>
Int RequireInteger(std::optional<Int> value, std::string_view text) {
  if (!value) throw platform::EConvertError(platform::Format(kNotAnInteger, platform::Utf16(text)));
  return *value;
}

// The number 0.digits times ten to the exponent.
struct Decimal {
  // 125 is held as "125" with exponent 3, and 0.05 as "5" with exponent -1.
  std::string digits;
  int exponent;

  int DigitCount() const { return static_cast<int>(digits.size()); }
};

Decimal RoundToDigits(double value, int significantDigits) {
  double limit = 1;
  for (int i = 0; i < significantDigits; ++i) limit *= 10;
  int exponent = significantDigits;
  for (; value < limit / 10; --exponent) value *= 10;
  for (; value >= limit; ++exponent) value *= 0.1;

  double rounded = std::nearbyint(value);
  // Rounding can add a digit: 999.6 with three digits gives 1000, which is brought back to 100
  // with the exponent raised from 3 to 4.
  if (rounded == limit) {
    rounded /= 10;
    ++exponent;
  }
  // Trailing zeros go only while they stand behind the decimal point: 1.2 with three digits is
  // "120" with exponent 1 and shrinks to "12", while 100 with exponent 3 keeps its zeros.
  Decimal number{std::to_string(static_cast<int64_t>(rounded)), exponent};
  while (number.digits.ends_with('0') && exponent < number.DigitCount()) number.digits.pop_back();
  return number;
}

// The exponent tells where the point goes: "12" with 4 gives 1200, "125" with 1 gives 1.25, and
// "5" with -1 gives .05.
std::string PlainText(Decimal number) {
  const int count = number.DigitCount();
  if (number.exponent >= count) return number.digits.append(number.exponent - count, '0');
  if (number.exponent > 0) return number.digits.insert(number.exponent, ".");
  return "." + std::string(-number.exponent, '0') + number.digits;
}

// A field of "yyyy-mm-ddThh:nn:ss.zzz+hh:mm". The separators are not looked at.
struct DateField {
  size_t offset;
  size_t length;

  std::string_view In(std::string_view text) const {
    // Clamping the offset gives an empty field when the text is too short, where substr alone
    // would throw std::out_of_range.
    return text.substr(std::min(offset, text.size()), length);
  }
  int Required(std::string_view text) const { return XmlTextToInt(In(text)); }
  int OrZero(std::string_view text) const { return platform::ParseInt(In(text)).value_or(0); }
};
// These positions fit only the full form, with two-digit fields and three digits of milliseconds.
constexpr DateField kYear{0, 4}, kMonth{5, 2}, kDay{8, 2};
constexpr DateField kHour{11, 2}, kMinute{14, 2}, kSecond{17, 2}, kMillisecond{20, 3};
constexpr DateField kZoneSign{23, 1}, kZoneHours{24, 2}, kZoneMinutes{27, 2};

DateTime WallClockOf(std::string_view text) {
  platform::DateTimeParts parts{kYear.Required(text), kMonth.Required(text), kDay.Required(text)};
  // Without a time part the fields after the day keep their initial values. When there is one,
  // hour and minute must be numbers, while seconds and milliseconds may be absent and count as 0.
  if (text.size() >= kSecond.offset) {
    parts.hour = kHour.Required(text);
    parts.minute = kMinute.Required(text);
    parts.second = kSecond.OrZero(text);
    parts.millisecond = kMillisecond.OrZero(text);
  }
  return platform::EncodeDateTime(parts);
}

minutes BiasOf(std::string_view text) {
  // A text ending in "Z" has 24 characters at most and so gets a bias of zero. The sign is turned
  // round because a bias is UTC minus local time: "+02:00" gives -120 minutes.
  if (text.size() <= kZoneHours.offset) return minutes(0);
  const minutes offset(kZoneHours.Required(text) * 60 + kZoneMinutes.Required(text));
  return kZoneSign.In(text) == "+" ? -offset : offset;
}

}  // namespace

std::optional<bool> XmlParseBool(std::string_view text) {
  // Only the first character counts, in either case, so "yes" is true. An empty text becomes a
  // zero character and takes the default branch.
  switch (text.empty() ? '\0' : platform::UpperAscii(text.front())) {
    case '1':
    case 'T':
    case 'Y': return true;
    case '0':
    case 'F':
    case 'N': return false;
    default: return std::nullopt;
  }
}

bool XmlTextToBool(std::string_view text) {
  const std::optional<bool> value = XmlParseBool(text);
  if (!value) throw platform::Exception(kNotABool);
  return *value;
}

std::string XmlBoolToText(bool value) { return value ? "true" : "false"; }

std::string XmlIntToText(int32_t value) { return std::to_string(value); }

std::string XmlInt64ToText(int64_t value) { return std::to_string(value); }

int32_t XmlTextToInt(std::string_view text) {
  return RequireInteger(platform::ParseInt(text), text);
}

int64_t XmlTextToInt64(std::string_view text) {
  return RequireInteger(platform::ParseInt64(text), text);
}

std::optional<double> XmlParseFloat(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);

  // Since each comma turns into a point, "1,5" is 1.5, but "1,234.5" has two points; from_chars
  // stops at the second, and the check against `end` rejects the text.
  const std::string number = XmlReplaceAll(text, ",", ".");
  // from_chars would also take a second sign, "inf" and "nan".
  if (number.empty() || !(platform::IsAsciiDigit(number[0]) || number[0] == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const char* end = number.data() + number.size();
  const std::from_chars_result result = std::from_chars(number.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return negative ? -value : value;
}

std::string XmlFloatToText(double value, int significantDigits, bool allowScientific) {
  if (significantDigits < 1 || significantDigits > kMaxSignificantDigits) {
    throw platform::Exception(kDigitsOutOfRange);
  }
  if (!std::isfinite(value)) throw platform::EConvertError(kNotFinite);
  // Zero, also negative zero, must return here, before RoundToDigits would loop on it.
  if (value == 0) return "0";

  const std::string sign = value < 0 ? "-" : "";
  const Decimal number = RoundToDigits(std::abs(value), significantDigits);
  // 0.00125 with three digits is "125" with exponent -2, so it becomes 1.25E-3. Setting the
  // exponent to 1 puts the point behind the first digit, which is why the written exponent is one
  // less.
  if (allowScientific && (number.exponent < -1 || number.exponent > number.DigitCount() + 2)) {
    return sign + PlainText({number.digits, 1}) + "E" + std::to_string(number.exponent - 1);
  }
  return sign + PlainText(number);
}

minutes XmlLocalBias() { return platform::TimeZoneBias(); }

std::string XmlDateTimeToText(DateTime time, minutes bias) {
  std::u16string text = platform::FormatDateTime(u"yyyy-mm-dd", time);
  // A time of exactly midnight is written as the date alone, without any zone.
  if (time != std::chrono::floor<std::chrono::days>(time)) {
    text += platform::FormatDateTime(u"Thh:nn:ss.zzz", time);
    if (bias == minutes(0)) {
      text += u'Z';
    } else {
      // A negative bias means local time is ahead of UTC, so -120 minutes is written "+02:00".
      text += bias < minutes(0) ? u'+' : u'-';
      text += platform::FormatDateTime(u"hh:nn", DateTime(std::chrono::abs(bias)));
    }
  }
  return platform::Utf8(text);
}

std::string XmlDateTimeToText(DateTime time, bool useLocalBias) {
  return XmlDateTimeToText(time, useLocalBias ? XmlLocalBias() : minutes(0));
}

DateTime XmlTextToDateTime(std::string_view text, minutes bias) {
  const DateTime time = WallClockOf(text);
  // Adding the text's bias gives UTC, and subtracting the wanted one gives that zone's time: 12:00
  // at "+02:00" is 10:00 UTC, and 11:00 for a bias of -60.
  return time + BiasOf(text) - bias;
}

DateTime XmlTextToDateTime(std::string_view text, bool useLocalBias) {
  // False is not the same as a bias of zero: 12:00 at "+02:00" stays 12:00 here, where a zero bias
  // would give 10:00.
  return useLocalBias ? XmlTextToDateTime(text, XmlLocalBias()) : WallClockOf(text);
}

DateTime XmlTextToDateTimeDef(std::string_view text, DateTime fallback, bool useLocalBias) {
  try {
    return XmlTextToDateTime(text, useLocalBias);
  } catch (const platform::EConvertError&) {
    return fallback;
  }
}

std::string XmlBase64Encode(std::string_view bytes) {
  std::string text;
  for (size_t start = 0; start < bytes.size(); start += 3) {
    const std::string_view group = bytes.substr(start, 3);
    uint32_t bits = 0;
    for (size_t i = 0; i < 3; ++i) {
      bits = bits << 8 | (i < group.size() ? static_cast<uint8_t>(group[i]) : 0);
    }
    for (size_t i = 0; i < 4; ++i) {
      // A group of n bytes yields n + 1 digits and is padded to four: the single byte 0x41 gives
      // bits 0x410000 and the text "QQ==".
      text += i <= group.size() ? kBase64Alphabet[bits >> (18 - 6 * i) & 0x3F] : '=';
    }
  }
  return text;
}

std::string XmlBase64Decode(std::string_view text, size_t count) {
  // Only whole groups of four count, so after this check the loop cannot run out of text. A blank
  // would take a digit's place, so text broken into lines needs XmlStripBlanks first.
  if (count > text.size() / 4 * 3) throw platform::EFilerError(kMissingBinaryData);
  std::string bytes;
  for (; bytes.size() < count; text.remove_prefix(4)) {
    size_t bits = 0;
    for (const char c : text.substr(0, 4)) {
      const size_t digit = kBase64Alphabet.find(c);
      bits = bits << 6 | (digit == std::string_view::npos ? 0 : digit);
    }
    for (const int shift : {16, 8, 0}) bytes += static_cast<char>(bits >> shift);
  }
  // The last group adds three bytes even when fewer are wanted: "QQ==" with count 1 decodes to
  // 0x41 and two zeros, which are cut off here.
  bytes.resize(count);
  return bytes;
}

std::string XmlHexEncode(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise shift to a negative index.
    const auto byte = static_cast<uint8_t>(c);
    text += {kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
  }
  return text;
}

std::string XmlHexDecode(std::string_view text, size_t count) {
  std::string bytes;
  for (; bytes.size() < count && text.size() >= 2; text.remove_prefix(2)) {
    uint8_t byte = 0;
    const char* end = text.data() + 2;
    // from_chars must consume both characters: "4G" stops after the "4" and ends the decoding,
    // with the bytes before it kept. A single digit left at the end is ignored by the loop's
    // condition.
    if (std::from_chars(text.data(), end, byte, 16).ptr != end) break;
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace xml
