/*
 * Gives service tests a configuration of their own, whose files they can overwrite with small XML
 * bodies or strip of a key, and captures the log meanwhile.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/Text.h"
#include "services/Services.h"
#include "support/ExampleConfig.h"
#include "support/Fixtures.h"

namespace test {

// A test on a copy of the sample configuration, with the services in their first state.
class Configured : public testing::Test {
 protected:
  // This body runs before config and log are destroyed, so the services end while both still
  // exist.
  ~Configured() override { services::FinalizeServices(); }

  void SetNetworkInfo(const std::string& body) const {
    config.Write(kNetworkInfoFile, "<VelmorNetworkInfo>" + body + "</VelmorNetworkInfo>");
  }
  void SetCentralInfo(const std::string& body) const {
    config.Write(kCentralInfoFile, "<CentralInfo>" + body + "</CentralInfo>");
  }
  void SetSystemMessages(const std::string& body) const {
    config.Write(kSystemMessagesFile, "<SystemMessages>" + body + "</SystemMessages>");
  }
  void RemoveKey(const std::string& key) const {
    // The entry stays in the file under another name, so a lookup by the old one finds nothing.
    config.Replace(kKeyboxFile, "name=\"" + key + '"', "name=\"Unused\"");
  }
  std::string Data(std::u16string_view relative) const {
    return platform::Utf8(config.DataPath(relative));
  }

  ExampleConfig config;
  LogCapture log;
};

}  // namespace test
