/*
 * Converts between a count of milliseconds from kEpoch, calendar parts and text. EncodeDateTime
 * checks its parts before it counts, and DecodeDateTime goes back by splitting the count into a
 * whole day and the time since that midnight. FormatDateTime decodes once, then walks its format
 * from left to right. Nothing here keeps state between calls.
 */
#include "platform/Clock.h"

#include <array>

#include "platform/Backend.h"
#include "platform/Error.h"
#include "platform/Format.h"

namespace platform {
namespace {

namespace chrono = std::chrono;

constexpr chrono::sys_days kEpoch = chrono::year(1899) / chrono::December / 30;

constexpr std::array<std::u16string_view, 12> kMonthNames = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<std::u16string_view, 7> kDayNames = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                          u"Thu", u"Fri", u"Sat"};

// Rounds down, not towards zero, so that times before the epoch fall on the right day: -1 ms
// belongs to 29 December 1899, not to the 30th.
chrono::sys_days DayOf(DateTime time) {
  return kEpoch + chrono::floor<chrono::days>(time.time_since_epoch());
}

bool Within(int value, int lowest, int highest) { return value >= lowest && value <= highest; }

std::u16string MonthName(int month, DateNames names) {
  std::u16string name;
  if (names == DateNames::Locale) name = LocaleMonthName(chrono::month(month));
  if (name.empty()) name = kMonthNames.at(month - 1);
  return name;
}

std::u16string DayName(chrono::weekday day, DateNames names) {
  std::u16string name;
  if (names == DateNames::Locale) name = LocaleDayName(day);
  // c_encoding counts from Sunday as 0, which is the order of kDayNames.
  if (name.empty()) name = kDayNames.at(day.c_encoding());
  return name;
}

// Appends the last `count` digits of `value`.
void AppendDigits(std::u16string& text, unsigned value, size_t count) {
  // Zeros come first and are overwritten from the right, so 5 in two digits gives "05" and 2024 in
  // two gives "24".
  text.append(count, u'0');
  for (auto digit = text.rbegin(); count > 0; --count, ++digit, value /= 10) {
    *digit = static_cast<char16_t>(u'0' + value % 10);
  }
}

}  // namespace

DateTime EncodeDateTime(const DateTimeParts& parts) {
  const chrono::year_month_day date = chrono::year(parts.year) / parts.month / parts.day;
  // The plain integers are checked because chrono's month and day hold only small values, and a
  // month of 257 could pass ok() as another one. What is left for ok() is the length of the month,
  // such as 30 February.
  if (!Within(parts.year, 1, 9999) || !Within(parts.month, 1, 12) || !Within(parts.day, 1, 31) ||
      !date.ok()) {
    throw EConvertError(Format(u"%d-%d-%d is not a date", parts.year, parts.month, parts.day));
  }
  if (!Within(parts.hour, 0, 23) || !Within(parts.minute, 0, 59) || !Within(parts.second, 0, 59) ||
      !Within(parts.millisecond, 0, 999)) {
    throw EConvertError(Format(u"%d:%d:%d.%d is not a time of day", parts.hour, parts.minute,
                               parts.second, parts.millisecond));
  }
  return DateTime(chrono::sys_days(date) - kEpoch) + chrono::hours(parts.hour) +
         chrono::minutes(parts.minute) + chrono::seconds(parts.second) +
         chrono::milliseconds(parts.millisecond);
}

DateTimeParts DecodeDateTime(DateTime time) {
  const chrono::sys_days day = DayOf(time);
  const chrono::year_month_day date(day);
  // Never negative, since DayOf rounds down: -1 ms decodes to 23:59:59.999 of the day before the
  // epoch.
  const chrono::hh_mm_ss clock(time - DateTime(day - kEpoch));
  return {.year = static_cast<int>(date.year()),
          .month = static_cast<int>(static_cast<unsigned>(date.month())),
          .day = static_cast<int>(static_cast<unsigned>(date.day())),
          .hour = static_cast<int>(clock.hours().count()),
          .minute = static_cast<int>(clock.minutes().count()),
          .second = static_cast<int>(clock.seconds().count()),
          .millisecond = static_cast<int>(clock.subseconds().count())};
}

DateTime UtcNow() {
  return DateTime(chrono::floor<chrono::milliseconds>(chrono::system_clock::now()) - kEpoch);
}

std::u16string FormatDateTime(std::u16string_view format, DateTime time, DateNames names) {
  const DateTimeParts parts = DecodeDateTime(time);
  std::u16string text;
  text.reserve(format.size());

  // Consumes `field` if the format starts with it. front() needs a format that is not empty, which
  // the loop below ensures: a failed attempt removes nothing, and a successful one ends the chain.
  const auto take = [&format](std::u16string_view field) {
    if (format.front() != field.front() || !format.starts_with(field)) return false;
    format.remove_prefix(field.size());
    return true;
  };
  const auto number = [&](std::u16string_view field, int value) {
    if (!take(field)) return false;
    AppendDigits(text, static_cast<unsigned>(value), field.size());
    return true;
  };
  // Longer fields are tried before their own beginnings: ddd before dd, and yyyy before yy, or
  // 2024 would come out as "2424". Names go straight to the output, so their letters are never
  // taken for fields.
  while (!format.empty()) {
    if (take(u"MMM")) {
      text += MonthName(parts.month, names);
    } else if (take(u"ddd")) {
      text += DayName(chrono::weekday(DayOf(time)), names);
    } else if (!number(u"yyyy", parts.year) && !number(u"yy", parts.year) &&
               !number(u"mm", parts.month) && !number(u"dd", parts.day) &&
               !number(u"hh", parts.hour) && !number(u"nn", parts.minute) &&
               !number(u"ss", parts.second) && !number(u"zzz", parts.millisecond)) {
      text += format.front();
      format.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace platform
