// The main function of every test program: runs the tests, or plays a role for one of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

// The copy selects GoogleTest's printer for strings; passing the view on would call this function
// again.
void testing::internal::PrintTo(std::u16string_view text, std::ostream* out) {
  PrintTo(std::u16string(text), out);
}

namespace {

// A role's standard output belongs to its parent.
class FailuresToErrorOutput : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (result.failed()) std::cerr << result << std::endl;
  }
};

int PlayRole(const std::string& name, const test::RoleArguments& arguments) {
  testing::InitGoogleMock();
  testing::UnitTest& unitTest = *testing::UnitTest::GetInstance();
  // Release hands the printer over to the caller, hence the delete. It would write to standard
  // output, which the parent reads line by line.
  delete unitTest.listeners().Release(unitTest.listeners().default_result_printer());
  unitTest.listeners().Append(new FailuresToErrorOutput);
  try {
    const test::Role role = test::FindRole(name);
    if (role == nullptr) throw std::invalid_argument("there is no such role");
    role(arguments);
  } catch (const std::exception& error) {
    // As a failure, the exception reaches the error output through the listener and also decides
    // the exit code.
    ADD_FAILURE() << "Role " << name << ": " << error.what();
  }
  // No test is running in a role, so GoogleTest files its assertions under the ad hoc result.
  return unitTest.ad_hoc_test_result().Failed() ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::u16string> arguments = platform::ProgramArguments(argc, argv);
  // "--role HoldMutex x" plays HoldMutex with the single argument "x".
  if (arguments.size() >= 2 && arguments[0] == test::kRoleOption) {
    return PlayRole(platform::Utf8(arguments[1]), {arguments.begin() + 2, arguments.end()});
  }

  testing::InitGoogleMock(&argc, argv);
  const test::TempFolder objects;
  // Declared after the folder, so the variable is restored before the folder goes.
  const test::ScopedEnvironment objectFolder(u"VELMOR_OBJECT_DIR", objects.Path());
  return RUN_ALL_TESTS();
}
