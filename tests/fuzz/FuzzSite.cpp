/*
 * Runs the runner inside the fuzzer's process and plays its surroundings: the hub's port, an
 * application instance's heartbeat file and the client end of the answer port. The constructor
 * prepares the files, opens the ports and starts the host last. For each input a fuzzer calls
 * Submit, finds the request file, writes reply files, sends messages to the answer port, awaits
 * the outcome and ends with Sweep, which brings the folder back to its first state for the next
 * input. A broken expectation aborts the process through Require.
 */
#include "fuzz/FuzzSite.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlxpGlobal.h"
#include "vlrun/isapi/isaBindRunner.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using platform::Concat;
using platform::Utf16;
using platform::Utf8;

constexpr int32_t kHubPort = 2052;
constexpr uint32_t kPatienceMS = 10'000;
constexpr std::string_view kHeartbeat = "vlIPC/heartbeat-demo-1.beat";

fs::path NativePath(std::u16string path) {
  std::ranges::replace(path, u'\\', u'/');
  return Utf8(path);
}

}  // namespace

// Unlike assert, this check also holds in builds with NDEBUG. The abort makes libFuzzer keep the
// input that led here.
void Require(bool holds, std::string_view claim) {
  if (holds) return;
  std::cerr << "NOT TRUE: " << claim << '\n';
  std::abort();
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != text.npos; }

std::string_view TakeUpTo(std::string_view& text, std::string_view end) {
  const std::string_view taken = text.substr(0, text.find(end));
  // If `end` is not found, everything is taken and the sum exceeds what is left, so it is clamped:
  // with "^ ", "a^ b" gives "a" and leaves "b", and the next call gives "b" and leaves nothing.
  text.remove_prefix(std::min(text.size(), taken.size() + end.size()));
  return taken;
}

std::string ReadRequestFile(const fs::path& file) {
  const std::string bytes = test::ReadBytes(Utf16(file.native()));
  Require(bytes.starts_with("\xFF\xFE") && bytes.size() % 2 == 0, "the request file is UTF-16");
  // The byte order mark is a single UTF-16 unit once decoded, so substr(1) removes exactly that.
  return Utf8(platform::Utf16FromBytes(bytes).substr(1));
}

services::TvlipcNewRec NewRecordOf(std::string_view requestText) {
  // The view is a copy, so the caller's text stays whole. This call consumes everything through
  // "Input=", which leaves the record at the front for the next one.
  Require(TakeUpTo(requestText, "\r\nInput=") == "[Velmor]", "the NEW record comes first");
  services::TvlipcNewRec record;
  Require(record.SIFromString(Utf16(TakeUpTo(requestText, "\r\n"))), "the NEW record parses");
  return record;
}

// Names() in the reply fuzzer reads the four numbers back in this order, so both have to change
// together.
std::string ReplyTo(const services::TvlipcNewRec& request, std::string_view status) {
  return Utf8(Concat(u"REPLY^ ", request.ReplyToRPID, u"^ ", request.RunnerKey, u"^ ",
                     request.RefNo, u"^ ", request.InternalAddress, u"^ ", Utf16(status), u"^ ^ "));
}

FuzzSite& FuzzSite::Get() {
  // Not static: at exit it must stop the runner before any of the runner's own statics is gone.
  thread_local FuzzSite site;
  return site;
}

// The order of the members in the class matters: fInMemory sets TMPDIR before the two temporary
// folders are made, and only afterwards is TMPDIR pointed into fRoot.
FuzzSite::FuzzSite()
    : fInMemory(u"TMPDIR", fs::is_directory("/dev/shm") ? u"/dev/shm" : u""),
      fListenBlock(services::kListenBlockName, services::kListenBlockSize),
      fHubPort(kHubPort, {}, u"hub"),
      fAnswerPort(u"Global\\vlmemport7172") {
  // The quotes are part of the search text, so "5" cannot hit the inside of "65536". The upload
  // setting is in units of 1024 bytes: 2048 is written as 2.
  const auto set = [this](std::u16string_view file, const std::string& from, const auto& to) {
    fConfig.Replace(file, "value=\"" + from + "\"", "value=\"" + Utf8(Concat(to)) + "\"");
  };
  set(test::kCentralInfoFile, "5", kTimeoutSec);
  set(test::kNetworkInfoFile, "65536", kUploadLimit / 1024);
  set(test::kNetworkInfoFile, "warning,error,exception", u"all");
  for (const char* folder : {"vlIPC/in", "uploads", "errors", "downloads", "vlLogs"}) {
    fs::create_directories(Data(folder));
  }
  fConfig.WriteData(Utf16(kHeartbeat), "");
  fConfig.WriteData(u"sessions/42.var", "");
  // With this, a hub command is answered at once, and not after waiting for the hub.
  for (const auto* file : {u"covers/h/VLCoverPageInfo-h.xml", u"covers/H/VLCoverPageInfo-H.xml"}) {
    fConfig.WriteData(file, "<CoverPageInfo/>");
  }
  // Everything the site needs must exist before this loop. Sweep deletes any later file outside
  // vlLogs.
  for (const auto& entry : fs::recursive_directory_iterator(NativePath(fRoot.Path()))) {
    fFirstEntries.insert(entry.path());
  }

  // Connecting for each message, as applications do, would take most of the time.
  fAnswerPort.SetTimeout(kPatienceMS);
  Require(fAnswerPort.Connect(brask::TEndpointSelection::epClient, kPatienceMS),
          "the answer port has a client end");
  fHubPort.DoStart();
  Require(fHubPort.WaitUntilOpen(), "the hub's port opens");
  // The port must be open before its number is published, and both values must be in place before
  // the host starts.
  fListenBlock.Stream().WriteInteger(kHubPort);
  fListenBlock.Stream().WriteInteger(static_cast<int32_t>(platform::CurrentProcessId()));
  fHost = std::make_unique<vlhost::Host>(
      vlhost::EntryPoints{vlrun::isapi::GetExtensionVersion, vlrun::isapi::HttpExtensionProc,
                          vlrun::isapi::TerminateExtension},
      /*workers=*/0);
}

fs::path FuzzSite::Data(std::string_view relative) const {
  return NativePath(fConfig.DataPath(Utf16(relative)));
}

void FuzzSite::Write(const fs::path& file, std::string_view bytes) const {
  // Without the flush, a failed write could stay unnoticed in the stream's buffer.
  Require((std::ofstream(file) << bytes).flush().good(), "a file can be written");
}

std::future<vlhost::Outcome> FuzzSite::Submit(vlhost::Request request) {
  // Counts along with the requests, starting at 1 and going on with 3 after 999'999. A request
  // handed to fHost directly would put the count out of step.
  fLastRefNo = fLastRefNo == 999'999 ? 3 : fLastRefNo + 1;
  return fHost->Submit(std::move(request));
}

fs::path FuzzSite::ReplyFile(const services::TvlipcNewRec& request,
                             std::string_view extension) const {
  // The slot stands here where ReplyTo has the address. Process 7, key 8, slot 9 and reference 10
  // with ".out" give "vlIPC/http-7-8-9-10.out".
  return Data(Utf8(Concat(u"vlIPC/http-", request.ReplyToRPID, u'-', request.RunnerKey, u'-',
                          request.RunnerSlot, u'-', request.RefNo, Utf16(extension))));
}

std::optional<fs::path> FuzzSite::RequestFile() const {
  // The order of the entries is unspecified, so the result is definite only while a single request
  // file is there.
  for (const auto& entry : fs::recursive_directory_iterator(Data("vlIPC/in"))) {
    if (!entry.is_directory()) return entry.path();
  }
  return std::nullopt;
}

void FuzzSite::SendToAnswerPort(std::u16string_view message) {
  Require(fAnswerPort.WaitForConnection(kPatienceMS) && fAnswerPort.WriteUnicodeString320(message),
          "the answer port takes a message");
}

vlhost::Outcome FuzzSite::AwaitOneAnswer(std::future<vlhost::Outcome> pending) {
  using enum vlhost::Delivery;
  vlhost::Outcome outcome = vlhost::Await(std::move(pending));
  // Breaches are taken after the wait, to include those from the end of the request, and come
  // before the general check so that the more exact finding is reported.
  for (const vlhost::Breach& breach : fHost->TakeBreaches()) Require(false, Describe(breach));
  Require(
      outcome.delivery != None && outcome.delivery != BodyOnly && outcome.delivery != ServerError,
      "the runner sends a response");
  return outcome;
}

std::vector<fs::path> FuzzSite::Sweep() {
  const std::string logFolder = Data("vlLogs/");
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  size_t kept = 0;
  // Only collects, because deleting entries during a recursive walk could upset the iterator. Logs
  // are emptied on the spot and are not among the names returned.
  for (const auto& entry : fs::recursive_directory_iterator(NativePath(fRoot.Path()))) {
    if (fFirstEntries.contains(entry.path().native())) {
      ++kept;
    } else if (entry.path().native().starts_with(logFolder)) {
      fs::resize_file(entry, 0);
    } else {
      (entry.is_directory() ? folders : files).push_back(entry.path());
    }
  }
  // Each path turns up once in the walk, so equal counts mean that none of the first entries is
  // missing.
  Require(kept == fFirstEntries.size(), "the site keeps its own files");

  for (const fs::path& file : files) fs::remove(file);
  // Files go first, because fs::remove refuses a folder that is not empty. The parent must be one
  // of two fixed folders, so accepted folders never nest and may be removed in any order.
  for (const fs::path& folder : folders) {
    const std::string appID = platform::LowerCase(folder.filename().native());
    Require(
        (appID == "demo" || appID == "stopped" || appID == "h") &&
            (folder.parent_path() == Data("vlIPC/in") || folder.parent_path() == Data("covers")),
        "there is no folder " + folder.native());
    fs::remove(folder);
  }
  // Otherwise the heartbeat would keep the time of the constructor and grow older throughout a
  // long run.
  fs::last_write_time(Data(kHeartbeat), fs::file_time_type::clock::now());
  return files;
}

}  // namespace fuzz
