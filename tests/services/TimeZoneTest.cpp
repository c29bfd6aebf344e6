// Heartbeats on a machine whose clocks have just been put forward.
#include <chrono>
#include <ctime>

#include "Configured.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "services/vlxpUtilsFiles.h"
#include "support/Roles.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// A value for TZ: UTC until `start`, then an hour ahead for a hundred days.
std::u16string SummerTimeFrom(system_clock::time_point start) {
  const std::time_t time = system_clock::to_time_t(start);
  const std::tm utc = *std::gmtime(&time);
  return platform::Format(u"STD0DST,%d/%d:%d:%d,%d", utc.tm_yday, utc.tm_hour, utc.tm_min,
                          utc.tm_sec, (utc.tm_yday + 100) % 365);
}

bool IsSummerTime(system_clock::time_point at) {
  const std::time_t time = system_clock::to_time_t(at);
  return std::localtime(&time)->tm_isdst > 0;
}

TEST_ROLE(PruneHeartbeats) {
  ASSERT_FALSE(IsSummerTime(platform::FileWriteTime(arguments[0]).value()));
  ASSERT_TRUE(IsSummerTime(system_clock::now()));
  EXPECT_EQ(services::CountRunning(u"demo", true), 1);
}

using SummerTime = test::Configured;

TEST_F(SummerTime, DoesNotAgeAHeartbeat) {
  const auto now = system_clock::now();
  const std::u16string file = config.WriteData(u"vlIPC\\heartbeat-demo-1.beat", "");
  ASSERT_TRUE(platform::SetFileWriteTime(file, now - 4s));

  const test::ScopedEnvironment zone(u"TZ", SummerTimeFrom(now - 2s));
  EXPECT_EQ(test::StartRole(u"PruneHeartbeats", {file})->Wait(), 0);
  EXPECT_TRUE(platform::FileExists(file));
}

}  // namespace
