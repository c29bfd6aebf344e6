// Clocks, the calendar, and dates as text. Safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A reading of a wall clock, in no particular time zone. The default value, which stands for "no
// time", is the midnight that begins 30 December 1899.
struct Calendar;
using DateTime = std::chrono::time_point<Calendar, std::chrono::milliseconds>;

struct DateTimeParts {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  bool operator==(const DateTimeParts&) const = default;
};

// Raises EConvertError unless the parts are a date of the years 1 to 9999 and a time of day.
DateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(DateTime time);

DateTime LocalNow();
DateTime UtcNow();

// UTC minus local time at this moment; zero when the system cannot tell. Asks at each call.
std::chrono::minutes TimeZoneBias();

// Milliseconds since the system started, the same in every process. Wraps after 49.7 days.
uint32_t TickCount();

enum class DateNames { Locale, English };

// Replaces in `format`: yyyy and yy (year), MMM (short month name), mm (month), ddd (short day
// name), dd (day), hh (hour, 00 to 23), nn (minute), ss (second) and zzz (millisecond). Every other
// character stands for itself. On Linux the locale's names are the English ones.
std::u16string FormatDateTime(std::u16string_view format, DateTime time,
                              DateNames names = DateNames::Locale);

// The locale's short date, a blank, and its long time.
std::u16string DateTimeToText(DateTime time);

}  // namespace platform
