/*
 * Asks Windows for the local time, the zone's offset and the user's locale, and turns the answers
 * into the platform's own types. Each text is made by a call that fills a fixed buffer, and a
 * failed call yields an empty string. DateTimeToText builds on that: if either half is empty, it
 * falls back to a fixed format.
 */
#include "platform/Clock.h"

#include <windows.h>

#include <array>

#include "platform/Backend.h"
#include "platform/Format.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

// The text of a call that fills a buffer; empty when it fails.
template <typename Fill>
std::u16string TextFrom(const Fill& fill) {
  std::array<wchar_t, 128> buffer;
  const int size = fill(buffer.data(), static_cast<int>(buffer.size()));
  if (size == 0) return {};
  // The returned size counts the closing zero, so the text is read up to that zero and the size
  // only tells failure.
  return FromWide(buffer.data());
}

std::u16string LocaleText(LCTYPE item) {
  return TextFrom([item](wchar_t* buffer, int size) {
    return GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, size);
  });
}

SYSTEMTIME SystemTimeOf(const DateTimeParts& parts) {
  return {.wYear = static_cast<WORD>(parts.year),
          .wMonth = static_cast<WORD>(parts.month),
          .wDay = static_cast<WORD>(parts.day),
          .wHour = static_cast<WORD>(parts.hour),
          .wMinute = static_cast<WORD>(parts.minute),
          .wSecond = static_cast<WORD>(parts.second)};
}

}  // namespace

DateTime LocalNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // A leap second, where Windows is set to show them, stays in its minute.
  return EncodeDateTime({now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                         now.wSecond < 60 ? now.wSecond : 59, now.wMilliseconds});
}

// The minutes to add to local time to get UTC. A zone with a Bias of -60 and a DaylightBias of -60
// gives -120 in summer.
std::chrono::minutes TimeZoneBias() {
  TIME_ZONE_INFORMATION zone;
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_UNKNOWN: return std::chrono::minutes(zone.Bias);  // no daylight saving
    case TIME_ZONE_ID_STANDARD: return std::chrono::minutes(zone.Bias + zone.StandardBias);
    case TIME_ZONE_ID_DAYLIGHT: return std::chrono::minutes(zone.Bias + zone.DaylightBias);
    default: return {};
  }
}

// Wraps to 0 after about 49.7 days; a difference taken in uint32_t stays right across one wrap.
uint32_t TickCount() { return GetTickCount(); }

std::u16string LocaleMonthName(std::chrono::month month) {
  return LocaleText(LOCALE_SABBREVMONTHNAME1 + static_cast<unsigned>(month) - 1);
}

std::u16string LocaleDayName(std::chrono::weekday day) {
  // NAME1 is Monday, as is ISO day 1, so Sunday, 7, gives NAME1 + 6.
  return LocaleText(LOCALE_SABBREVDAYNAME1 + day.iso_encoding() - 1);
}

std::u16string DateTimeToText(DateTime time) {
  const SYSTEMTIME parts = SystemTimeOf(DecodeDateTime(time));
  const std::u16string date = TextFrom([&](wchar_t* buffer, int size) {
    return GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &parts, nullptr, buffer, size);
  });
  const std::u16string clock = TextFrom([&](wchar_t* buffer, int size) {
    return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &parts, nullptr, buffer, size);
  });
  // Windows knows no year before 1601.
  if (date.empty() || clock.empty()) return FormatDateTime(u"yyyy-mm-dd hh:nn:ss", time);
  return Concat(date, u' ', clock);
}

}  // namespace platform
