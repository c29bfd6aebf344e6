// A private copy of examples/config, in force for this process and its children while it lives.
//
//   test::ExampleConfig config;
//   config.Replace(test::kCentralInfoFile, R"(TimeoutSec value="5")", R"(TimeoutSec value="1")");
//
// It resets no cache: a test that calls the services itself ends with FinalizeServices.
#pragma once

#include <string>
#include <string_view>

#include "platform/Process.h"
#include "support/Fixtures.h"

namespace test {

// Relative to the copy.
inline constexpr std::u16string_view kKeyboxFile = u"NimbrelTools\\Velmor\\cv004\\QMKeybox.xml";
inline constexpr std::u16string_view kNetworkInfoFile =
    u"NimbrelTools\\Velmor\\cv004\\VLNetworkInfo.xml";
inline constexpr std::u16string_view kCentralInfoFile =
    u"NimbrelTools\\Velmor\\cv004\\VLCentralInfo.xml";
inline constexpr std::u16string_view kSystemMessagesFile =
    u"NimbrelTools\\Velmor\\cv004\\VLSystemMessages.xml";

class ExampleConfig {
 public:
  // `runnerFile` is the full name of the module that is to be the runner "main".
  explicit ExampleConfig(std::u16string_view runnerFile = platform::ModuleFileName());

  // The copy with its delimiter, followed by `relative`.
  std::u16string Path(std::u16string_view relative = {}) const;

  // The same for the data folder, in which the configuration puts vlIPC, vlLogs, covers, sessions,
  // uploads and errors.
  std::u16string DataPath(std::u16string_view relative = {}) const;

  // Replaces the first `text` in a file of the copy. Raises when it is not there.
  void Replace(std::u16string_view file, std::string_view text, std::string_view by) const;

  // Writes a file of the copy, or of the data folder, with its folders, and returns its full name.
  std::u16string Write(std::u16string_view file, std::string_view bytes) const;
  std::u16string WriteData(std::u16string_view file, std::string_view bytes) const;

 private:
  void CopyFolder(const std::u16string& relative) const;

  TempFolder fFolder;
  ScopedEnvironment fRoot;
};

}  // namespace test
