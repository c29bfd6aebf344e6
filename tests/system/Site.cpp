/*
 * Lays out an installation on disk and runs the library in it through the host. The constructor
 * writes a copy of the built library and gives its path to the configuration; the setters then
 * edit the configuration files in place. Start brings up hub, instance and host in that order, and
 * ends with one request that must get status 200. The log and IPC functions read folders of the
 * same configuration, so they need no loaded library.
 */
#include "system/Site.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace test {
namespace {

using platform::Concat;
using platform::kLibrarySuffix;

std::string BuiltLibrary() {
  return ReadBytes(
      Concat(platform::FolderOf(platform::ProgramFileName()), u"vlrunner", kLibrarySuffix));
}

void SetValue(const ExampleConfig& config, std::u16string_view file, std::string_view element,
              std::string_view value) {
  // The match needs value as the first attribute, one space behind the name, as in
  // <RunnerTimeoutSec value="600".
  const std::string lead = "<" + std::string(element) + " value=\"";
  std::string bytes = ReadBytes(config.Path(file));
  const size_t at = bytes.find(lead);
  if (at == std::string::npos) {
    throw platform::Exception(Concat(file, u" lacks ", platform::Utf16(element)));
  }
  const size_t start = at + lead.size();
  // The old value ends at the next quote, whatever its length. The new one goes in as it is, so it
  // must already be escaped for XML.
  config.Write(file, bytes.replace(start, bytes.find('"', start) - start, value));
}

}  // namespace

vlhost::Request Scripted(const Script& script, std::string target) {
  return {.target = std::move(target), .headers = {{kScriptHeader, script.ToText()}}};
}

// Members are initialised in the order of their declaration: the folder, the copy in it, then the
// configuration that needs the copy's path.
Site::Site(std::u16string_view libraryName)
    : fLibraryFile(fLibraryFolder.Write(Concat(libraryName, kLibrarySuffix), BuiltLibrary())),
      // The runner finds itself in the configuration by its name, as the system spells that.
      fConfig(platform::FullPathOf(fLibraryFile)) {
  SetCentral("RunnerTimeoutSec", std::to_string(kTimeoutSec));
}

void Site::SetRunner(std::string_view element, std::string_view value) const {
  SetValue(fConfig, kNetworkInfoFile, element, value);
}

void Site::SetCentral(std::string_view element, std::string_view value) const {
  SetValue(fConfig, kCentralInfoFile, element, value);
}

Hub& Site::StartHub(HubFaults faults) {
  // Assignment alone would end the old hub only after the new one had been built.
  fHub.reset();
  fHub = std::make_unique<Hub>(faults);
  return *fHub;
}

// A list never moves its elements, so references handed out earlier stay valid.
Instance& Site::StartInstance(std::u16string_view appID) { return fInstances.emplace_back(appID); }

vlhost::Host& Site::Load(int workers) {
  Unload();
  fHost = std::make_unique<vlhost::Host>(fLibraryFile, workers);
  return *fHost;
}

void Site::OpenGate() {
  const vlhost::Outcome outcome = Ask({.target = "?r:vers"});
  if (outcome.status != 200) {
    throw platform::Exception(u"The first request got " + platform::Utf16(outcome.rawStatus));
  }
}

void Site::Start(int workers) {
  StartHub();
  StartInstance();
  Load(workers);
  OpenGate();
}

std::vector<std::string> Site::Log() const {
  const std::u16string folder = fConfig.DataPath(u"vlLogs");
  return platform::FolderExists(folder) ? ReadLogMessages(folder) : std::vector<std::string>();
}

size_t Site::CountLogged(std::string_view text) const {
  // Counts messages, not occurrences: one that holds the text twice counts once.
  return std::ranges::count_if(
      Log(), [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

bool Site::Logs(std::string_view text) const {
  return Eventually([&] { return CountLogged(text) > 0; });
}

std::u16string Site::IpcPath(std::u16string_view relative) const {
  return fConfig.DataPath(Concat(u"vlIPC\\", relative));
}

std::vector<std::u16string> Site::IpcFiles(std::u16string_view folder,
                                           std::u16string_view pattern) const {
  if (!platform::FolderExists(IpcPath(folder))) return {};
  std::vector<std::u16string> names = platform::ListFiles(IpcPath(folder), pattern);
  std::ranges::sort(names);
  return names;
}

}  // namespace test
