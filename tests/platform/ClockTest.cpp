/*
 * Tests date arithmetic, date text and the system clocks. Encoding and decoding are checked
 * against fixed counts in both directions, and text against one known moment. The clocks have no
 * fixed answer, so they are bracketed between two readings, the tick count with the help of a
 * child process.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace platform {
namespace {

using namespace std::literals;

TEST(DateTime, CountsFromTheEndOf1899InBothDirections) {
  // Counts before day zero run straight backwards: the last millisecond of 29 December 1899 is
  // -1ms, not a day of -1 with a positive time.
  const struct {
    DateTimeParts parts;
    std::chrono::milliseconds count;
  } cases[] = {
      {{1899, 12, 30}, 0ms},       {{1899, 12, 29, 23, 59, 59, 999}, -1ms},
      {{1970, 1, 1}, 25569 * 24h}, {{2000, 2, 29, 12}, 36585 * 24h + 12h},
      {{1, 1, 1}, -693593 * 24h},  {{9999, 12, 31, 23, 59, 59, 999}, 2958466 * 24h - 1ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDateTime(c.parts).time_since_epoch().count(), c.count.count());
    EXPECT_EQ(DecodeDateTime(DateTime(c.count)), c.parts);
  }
}

TEST(DateTime, RefusesWhatNoCalendarOrClockShows) {
  // 257 is 1 modulo 256, so a month or day narrowed to eight bits would pass as 1. The year 1900
  // is divisible by 100 but not by 400 and has no 29 February.
  const DateTimeParts cases[] = {{0, 1, 1},
                                 {10000, 1, 1},
                                 {1900, 2, 29},
                                 {2020, 257, 1},
                                 {2020, 1, 257},
                                 {2020, 1, 1, 24},
                                 {2020, 1, 1, -1},
                                 {2020, 1, 1, 0, 60},
                                 {2020, 1, 1, 0, 0, 60},
                                 {2020, 1, 1, 0, 0, 0, 1000}};
  for (const DateTimeParts& parts : cases) EXPECT_THROW(EncodeDateTime(parts), EConvertError);
}

TEST(DateTime, BecomesText) {
  const DateTime time = EncodeDateTime({2018, 5, 6, 14, 7, 9, 42});
  // A single "y" or "d" is no field and stays as it is, while "mm" is the month and "nn" the
  // minutes.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd-hhnnss.zzz yy y d", time), u"2018-05-06-140709.042 18 y d");
  for (const DateNames names : {DateNames::English, DateNames::Locale}) {
    EXPECT_EQ(FormatDateTime(u"ddd, dd MMM GMT", time, names), u"Sun, 06 May GMT");
    EXPECT_EQ(FormatDateTime(u"ddd MMM", DateTime(), names), u"Sat Dec");
  }
  EXPECT_EQ(DateTimeToText(time), u"5/6/2018 2:07:09 PM");
  // Fourteen hours earlier is 00:07:09, which a twelve-hour clock shows as 12.
  EXPECT_EQ(DateTimeToText(time - 14h), u"5/6/2018 12:07:09 AM");
}

TEST(Clock, LocalTimeIsUtcLessTheBias) {
  const std::chrono::minutes bias = TimeZoneBias();
  const DateTime before = UtcNow();
  const DateTime local = LocalNow();
  // The two clocks may differ in resolution.
  EXPECT_TRUE(before - 1s <= local + bias && local + bias <= UtcNow() + 1s);
  EXPECT_GE(DecodeDateTime(before).year, 2023);
}

TEST_ROLE(SayTickCount) { test::Say(std::to_string(TickCount())); }

TEST(Clock, TickCountIsTheSameInEveryProcess) {
  const uint32_t before = TickCount();
  const auto child = test::StartRole(u"SayTickCount");
  const auto theirs = static_cast<uint32_t>(ParseInt64(child->ReadLine().value()).value());
  // Unsigned differences stay right when the count wraps, and a child's reading from before
  // `before` would become huge and fail.
  EXPECT_LE(theirs - before, TickCount() - before);
  EXPECT_TRUE(test::Eventually([&] { return TickCount() != before; }));
}

}  // namespace
}  // namespace platform
