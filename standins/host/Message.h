// The texts of HTTP messages: targets, and the status and head that an extension gives.
#pragma once

#include <string>
#include <string_view>

#include "host/Outcome.h"

namespace vlhost {

// Letter case does not count.
bool SameName(std::string_view a, std::string_view b);

struct Target {
  bool namesScript = false;
  std::string pathInfo;  // decoded; the whole path when it does not name the script
  std::string query;     // as it came
};

Target SplitTarget(std::string_view target);

// A response as far as it is known at its beginning.
struct Opening {
  Response response;
  std::string body;
};

// What follows the head's empty line is body. A head may lack that line.
Opening ParseOpening(Delivery delivery, std::string_view status, std::string_view head);

// The server's own responses, complete. The body of the first is its status.
Opening StatusPage(Delivery delivery, std::string_view status);
Opening Redirection(std::string_view url);

}  // namespace vlhost
