#pragma once

#include <string>

#include "platform/Error.h"

// The message of the exception that `action` raises, or an empty text. One of another class passes
// through, and fails the test.
template <typename Error = platform::Exception, typename Action>
std::string FailureOf(const Action& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return {};
}
