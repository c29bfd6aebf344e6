#include "platform/Clock.h"

#include <ctime>
#include <mutex>

#include "platform/Backend.h"
#include "platform/Format.h"

namespace platform {
namespace {

// The C library has a lock of its own over the zone, but one that race detectors cannot see.
constinit std::mutex gZoneLock;

enum class Zone { AsLastRead, ReadAgain };

std::chrono::seconds OffsetFromUtc(Zone zone) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  const std::lock_guard lock(gZoneLock);
  if (zone == Zone::ReadAgain) tzset();
  return std::chrono::seconds(localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0);
}

}  // namespace

DateTime LocalNow() { return UtcNow() + OffsetFromUtc(Zone::AsLastRead); }

std::chrono::minutes TimeZoneBias() {
  return -std::chrono::duration_cast<std::chrono::minutes>(OffsetFromUtc(Zone::ReadAgain));
}

uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

std::u16string LocaleMonthName(std::chrono::month /*month*/) { return {}; }
std::u16string LocaleDayName(std::chrono::weekday /*day*/) { return {}; }

// As an English Windows writes it.
std::u16string DateTimeToText(DateTime time) {
  const DateTimeParts parts = DecodeDateTime(time);
  return Concat(parts.month, u'/', parts.day, FormatDateTime(u"/yyyy ", time),
                (parts.hour + 11) % 12 + 1, FormatDateTime(u":nn:ss ", time),
                parts.hour < 12 ? u"AM" : u"PM");
}

}  // namespace platform
