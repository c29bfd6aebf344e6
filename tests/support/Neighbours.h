// vlhub and vlapp as real processes, from the test program's folder (target test_neighbours; the
// test needs FIXED_NAMES). Declare them after the configuration. Each is ready when its constructor
// returns, which raises otherwise, and is killed with its object. standins/README.md tells what
// they do.
//
//   test::ExampleConfig config;
//   test::Hub hub;
//   test::Instance demo;
//   ... a request with the header test::kScriptHeader: test::Script{.status = "VLR-16"}.ToText()
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/Script.h"
#include "platform/Programs.h"
#include "support/Fixtures.h"

namespace test {

using vlapp::kReply;
using vlapp::kScriptHeader;
using vlapp::Record;
using vlapp::Script;

struct HubFaults {
  bool ignoresRequests = false;  // every request file stays where it is
  bool ignoresCommands = false;  // hub commands are taken and not answered
  bool deaf = false;             // its port is published, but not served before Listen
};

// One thread at a time uses it.
class Hub {
 public:
  explicit Hub(HubFaults faults = {});

  uint32_t Pid() const { return fProcess.Pid(); }
  void Kill() { fProcess.Kill(); }

  // Returns when a deaf hub serves its port.
  void Listen();

  // The HANDSHAKE texts and hub actions that it has printed, verbatim, oldest first. Every text
  // that was sent to its port before this call is among them. Only for a hub that runs and listens.
  const std::vector<std::string>& Lines();

  // Whether such a line comes, or has come. A hub action may take a moment.
  bool Prints(std::string_view line);

 private:
  void ReadUpTo(std::string_view end);

  TempFolder fFolder;
  platform::ChildProcess fProcess;
  std::vector<std::string> fLines;
};

// Takes scripts. When it is killed, its heartbeat file stays until a hub notices.
class Instance {
 public:
  explicit Instance(std::u16string_view appID = u"demo");

  uint32_t Pid() const { return fProcess.Pid(); }
  void Kill() { fProcess.Kill(); }

 private:
  platform::ChildProcess fProcess;
};

}  // namespace test
