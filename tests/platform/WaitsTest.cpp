#include "platform/Waits.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::literals;

// As a deadline that has passed gives. A back end that took the count for a system's wait without
// a sign would not return for weeks, or ever.
TEST(SleepFor, ReturnsAtOnceForNoTimeOrLess) {
  for (const std::chrono::milliseconds duration :
       {0ms, -1ms, -2ms, std::chrono::milliseconds::min()}) {
    SleepFor(duration);
  }
}

}  // namespace
}  // namespace platform
