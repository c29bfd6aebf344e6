// Second processes for tests: the test program starts itself again to play a role.
//
//   TEST_ROLE(HoldMutex) {
//     platform::Mutex mutex(arguments[0]);
//     mutex.Wait(platform::kWaitForever);
//     test::Say("holding");
//     test::AwaitParent();
//   }
//
//   auto child = test::StartRole(u"HoldMutex", {name});
//   ASSERT_EQ(child->ReadLine(), "holding");
//
// A role exits with 0 unless it raises or one of its GoogleTest assertions fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Programs.h"

namespace test {

// On the command line: this, the role's name, then its arguments.
inline constexpr std::u16string_view kRoleOption = u"--role";

using RoleArguments = std::vector<std::u16string>;
using Role = void (*)(const RoleArguments&);

std::unique_ptr<platform::ChildProcess> StartRole(std::u16string_view role,
                                                  const RoleArguments& arguments = {});

// In a role: sends the parent one line; waits for a line from it, or for the end of its input.
void Say(std::string_view line);
void AwaitParent();

bool RegisterRole(std::string_view name, Role role);

// Null when there is no such role.
Role FindRole(std::string_view name);

}  // namespace test

#define TEST_ROLE(name)                                                                \
  void name##Role(const test::RoleArguments&);                                         \
  [[maybe_unused]] const bool k##name##IsRole = test::RegisterRole(#name, name##Role); \
  void name##Role([[maybe_unused]] const test::RoleArguments& arguments)
