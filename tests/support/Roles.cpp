/*
 * Keeps a table of roles by name and starts this same program again to play one. TEST_ROLE fills
 * the table before main runs, and the child's main function looks the role up. Parent and child
 * then talk in lines over the child's standard input and output.
 */
#include "support/Roles.h"

#include <iostream>
#include <map>

#include "platform/Process.h"

namespace test {
namespace {

// A static inside the function exists as soon as the first registration needs it, whatever the
// order in which the files are initialised.
std::map<std::string, Role, std::less<>>& Roles() {
  static std::map<std::string, Role, std::less<>> roles;
  return roles;
}

}  // namespace

std::unique_ptr<platform::ChildProcess> StartRole(std::u16string_view role,
                                                  const RoleArguments& arguments) {
  RoleArguments all{std::u16string(kRoleOption), std::u16string(role)};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return std::make_unique<platform::ChildProcess>(platform::ProgramFileName(), all);
}

// Flushed at once, because the parent may be blocked waiting for this line.
void Say(std::string_view line) { std::cout << std::string(line) + '\n' << std::flush; }

void AwaitParent() {
  std::string line;
  std::getline(std::cin, line);
}

bool RegisterRole(std::string_view name, Role role) {
  if (!Roles().emplace(name, role).second) {
    throw std::logic_error("Two roles are called " + std::string(name));
  }
  return true;
}

Role FindRole(std::string_view name) {
  const auto found = Roles().find(name);
  return found != Roles().end() ? found->second : nullptr;
}

}  // namespace test
