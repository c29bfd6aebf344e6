// What the application answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Script.h"
#include "link/Request.h"

namespace vlapp {

struct Answer {
  struct File {
    std::u16string name;
    std::string bytes;
    std::optional<int64_t> size;  // when that is not the number of the bytes
  };

  std::vector<File> files;
  std::string blocks;  // for the answer port, once the files are written
};

// One of the demo's pages. Raises when an upload cannot be read.
Answer DemoAnswer(const standin::Request& request);

// Raises for a message that is too long.
Answer ScriptedAnswer(const standin::Request& request, const Script& script);

// A 400 that tells why a script cannot be followed.
Answer BadScriptAnswer(const standin::Request& request, std::string_view reason);

}  // namespace vlapp
