#include "support/Neighbours.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "services/vlxpUtilsHub.h"
#include "services/vlxpUtilsPorts.h"

namespace test {
namespace {

using platform::Concat;

constexpr std::u16string_view kListenFile = u"listen";

// The hub prints whatever reaches its port, in order. So this text shows how far it has come.
constexpr std::string_view kBookmark = "bookmark";

std::u16string ProgramFile(std::u16string_view name) {
  return Concat(platform::FolderOf(platform::ProgramFileName()), name, platform::kProgramSuffix);
}

// Without the program's name before it.
std::string NextLine(platform::ChildProcess& process) {
  constexpr std::string_view kAfterName = ": ";
  const std::optional<std::string> line = process.ReadLine();
  // A closed output means that the process has ended, so waiting for its exit code does not block
  // for long.
  if (!line) throw platform::Exception(Concat(u"A stand-in has ended with ", process.Wait()));
  return line->substr(line->find(kAfterName) + kAfterName.size());
}

std::vector<std::u16string> HubArguments(HubFaults faults, const TempFolder& folder) {
  std::vector<std::u16string> arguments;
  if (faults.ignoresRequests) arguments.emplace_back(u"--ignore-requests");
  if (faults.ignoresCommands) arguments.emplace_back(u"--ignore-commands");
  // The hub is given the name of a file that does not exist yet; Listen creates it.
  if (faults.deaf) arguments.push_back(u"--listen-when=" + folder.Path(kListenFile));
  return arguments;
}

}  // namespace

Hub::Hub(HubFaults faults) : fProcess(ProgramFile(u"vlhub"), HubArguments(faults, fFolder)) {
  NextLine(fProcess);
}

void Hub::Listen() {
  fFolder.Write(kListenFile, "");
  ReadUpTo("listening");
}

// The bookmark is sent last and printed in order, so whatever was sent earlier stands before it.
const std::vector<std::string>& Hub::Lines() {
  const int32_t port = services::GetBrontleListenPortAndPID().port;
  if (!services::TACEMEMClient().SendOnce(port, platform::Utf16(kBookmark))) {
    throw platform::Exception(u"The hub does not listen.");
  }
  ReadUpTo(kBookmark);
  return fLines;
}

// Each try sends a new bookmark and searches all lines collected so far, including those from
// earlier calls.
bool Hub::Prints(std::string_view line) {
  return Eventually([&] { return std::ranges::count(Lines(), line) > 0; });
}

void Hub::ReadUpTo(std::string_view end) {
  for (std::string line; (line = NextLine(fProcess)) != end;) fLines.push_back(line);
}

Instance::Instance(std::u16string_view appID)
    : fProcess(ProgramFile(u"vlapp"), {u"--scripted", Concat(u"--app=", appID)}) {
  NextLine(fProcess);
}

}  // namespace test
