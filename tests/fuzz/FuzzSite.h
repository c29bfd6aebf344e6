// The runner inside a fuzzer's process, which also plays the hub and an instance of "demo". All its
// files lie in a folder of its own, in memory where the system has such a place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Brask/bkMemConnection.h"
#include "Brask/bkSyncObjs.h"
#include "host/Host.h"
#include "services/vlxpCommTypes.h"
#include "services/vlxpUtilsPorts.h"
#include "support/ExampleConfig.h"

namespace fuzz {

// Ends the run with `claim` as its finding, unless it holds.
void Require(bool holds, std::string_view claim);

bool Contains(std::string_view text, std::string_view part);

// What stands before the next `end`, or all that is left. `text` then begins after that.
std::string_view TakeUpTo(std::string_view& text, std::string_view end);

// The text of a request file as UTF-8, and the NEW record in such a text.
std::string ReadRequestFile(const std::filesystem::path& file);
services::TvlipcNewRec NewRecordOf(std::string_view requestText);

// "REPLY^ ...^ ^ " for that request.
std::string ReplyTo(const services::TvlipcNewRec& request, std::string_view status);

class FuzzSite {
 public:
  static constexpr int32_t kTimeoutSec = 600;
  static constexpr uint64_t kUploadLimit = 2048;

  // The one site of the process, for the fuzzer's thread alone.
  static FuzzSite& Get();

  // A file or folder of the data folder, such as "vlIPC/in/demo".
  std::filesystem::path Data(std::string_view relative) const;
  void Write(const std::filesystem::path& file, std::string_view bytes) const;

  // Returns when HttpExtensionProc has.
  std::future<vlhost::Outcome> Submit(vlhost::Request request);
  int32_t LastRefNo() const { return fLastRefNo; }

  std::optional<std::filesystem::path> RequestFile() const;
  std::filesystem::path ReplyFile(const services::TvlipcNewRec& request,
                                  std::string_view extension) const;
  void SendToAnswerPort(std::u16string_view message);

  // Waits for the end of a request, and requires that it got one response by the contract.
  vlhost::Outcome AwaitOneAnswer(std::future<vlhost::Outcome> pending);

  // Removes the files that the site did not have at first, and gives their names. Requires that
  // none of the others is gone, and that each new folder is that of a listed application.
  std::vector<std::filesystem::path> Sweep();

 private:
  FuzzSite();

  test::ScopedEnvironment fInMemory;
  test::TempFolder fObjects;
  test::ScopedEnvironment fObjectSetting{u"VELMOR_OBJECT_DIR", fObjects.Path()};
  test::TempFolder fRoot;
  test::ScopedEnvironment fSystemTemp{u"TMPDIR", fRoot.Path()};
  test::ScopedEnvironment fTemp{u"TEMP", fRoot.Path()};
  test::ExampleConfig fConfig;
  brask::TSharedMem fListenBlock;
  services::TACEMEMServerThread fHubPort;
  brask::TSharedMemConnectionStream fAnswerPort;
  std::unique_ptr<vlhost::Host> fHost;
  std::set<std::string> fFirstEntries;
  int32_t fLastRefNo = 0;
};

}  // namespace fuzz
