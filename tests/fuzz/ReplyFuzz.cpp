// Replies to a waiting request. The input is the request's method, LF, a message for the answer
// port, LF, the prologue file, "|" and the content file; an empty file is not written. In the
// message, {pid}, {key}, {ref} and {address} stand for the request's values.
#include <cstddef>
#include <cstdint>

#include "Brask/ucFile.h"
#include "fuzz/FuzzSite.h"
#include "platform/Text.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using services::TvlipcNewRec;
using vlhost::Delivery;
using vlhost::Outcome;

constexpr size_t kLongestMessage = 159;
constexpr std::string_view kDownload = "sent by name";

std::string Replaced(std::string_view text, std::string_view part, std::string_view by) {
  std::string result;
  while (Contains(text, part)) result.append(TakeUpTo(text, part)).append(by);
  return result.append(text);
}

std::string TextOf(const std::string& prologue) { return brask::UTF8TextOfFileBytes(prologue); }

// A prologue may have any file sent and deleted. So the name gets `folder` in front, and there is
// no prologue if it could leave that folder, or hides its marker in another encoding.
std::optional<std::string> Confined(std::string_view prologue, const std::string& folder) {
  const std::string lead = "SENDFILE: " + folder;
  std::string confined = Replaced(prologue, "SENDFILE: ", lead);
  const std::string text = TextOf(confined);
  if (!Contains(text, "SENDFILE")) return confined;
  const std::string rest = Replaced(text, lead, "");
  if (Contains(rest, "SENDFILE") || rest.find_first_of("/\\") != rest.npos) return std::nullopt;
  return confined;
}

std::u16string MessageFor(const TvlipcNewRec& request, std::string_view pattern) {
  std::string text = Replaced(pattern, "{pid}", std::to_string(request.ReplyToRPID));
  text = Replaced(text, "{key}", std::to_string(request.RunnerKey));
  text = Replaced(text, "{ref}", std::to_string(request.RefNo));
  text = Replaced(text, "{address}", std::to_string(request.InternalAddress));
  return platform::Utf16(text).substr(0, kLongestMessage);
}

// Whether the request's four numbers follow a "REPLY" somewhere, in whatever notation.
bool Names(const TvlipcNewRec& request, std::string_view message) {
  while (!message.empty()) {
    if (TakeUpTo(message, "^ ") != "REPLY") continue;
    std::string_view rest = message;
    const auto number = [&rest] { return platform::ParseInt(TakeUpTo(rest, "^ ")).value_or(0); };
    if (number() == static_cast<int32_t>(request.ReplyToRPID) && number() == request.RunnerKey &&
        number() == request.RefNo &&
        platform::ParseInt64(TakeUpTo(rest, "^ ")) ==
            static_cast<int64_t>(request.InternalAddress)) {
      return true;
    }
  }
  return false;
}

struct Reply {
  std::string message;
  std::string prologue;  // as text
  std::string_view content;
};

void CheckOutcome(const TvlipcNewRec& request, const Reply& reply, const Outcome& outcome,
                  bool head) {
  Require(Names(request, reply.message) || outcome.HeaderValue("X-Status-Situation") == "AppIDBusy",
          "a message for another request does not answer this one");
  Require(outcome.delivery != Delivery::Redirect ||
              outcome.rawHead.find_first_of("\r\n") == std::string::npos,
          "a URL holds no line break");
  Require(!head || outcome.delivery != Delivery::TransmitFile, "HEAD gets no file");

  const bool marked =
      Contains(reply.prologue, "SENDFILE: ") || Contains(reply.prologue, "ERROR SUBSTATUS: ");
  if (head || marked || !reply.message.starts_with(ReplyTo(request, "200"))) return;
  Require(reply.content.empty() ? outcome.status == 500
                                : outcome.status == 200 && outcome.body.ends_with(reply.content),
          "an ordinary reply sends its content as it is");
}

void Serve(std::string_view input) {
  FuzzSite& site = FuzzSite::Get();
  const bool head = TakeUpTo(input, "\n") == "HEAD";
  const std::string_view pattern = TakeUpTo(input, "\n");
  const auto prologue = Confined(TakeUpTo(input, "|"), site.Data("downloads/"));
  if (!prologue) return;

  auto pending = site.Submit({.method = head ? "HEAD" : "GET", .target = "?demo:page"});
  const std::optional<fs::path> requestFile = site.RequestFile();
  Require(requestFile.has_value(), "the request is handed on");
  const TvlipcNewRec request = NewRecordOf(ReadRequestFile(*requestFile));

  const fs::path prologueFile = site.ReplyFile(request, ".prol");
  const fs::path contentFile = site.ReplyFile(request, ".out");
  const fs::path download = site.Data("downloads/file");
  if (!prologue->empty()) site.Write(prologueFile, *prologue);
  if (!input.empty()) site.Write(contentFile, input);
  site.Write(download, kDownload);

  // The second reply answers the request if the first has not, and must do nothing otherwise.
  const std::u16string message = MessageFor(request, pattern);
  if (!message.empty()) site.SendToAnswerPort(message);
  site.SendToAnswerPort(platform::Utf16(ReplyTo(request, "VLR-16")));

  const Reply reply{platform::Utf8(message), TextOf(*prologue), input};
  CheckOutcome(request, reply, site.AwaitOneAnswer(std::move(pending)), head);
  Require(fs::exists(download) || Contains(reply.prologue, ",delete"),
          "a file is deleted only on demand");
  for (const fs::path& file : site.Sweep()) {
    Require(file == requestFile || file == prologueFile || file == contentFile || file == download,
            "there is no file " + file.native());
  }
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Serve({reinterpret_cast<const char*>(data), size});
  return 0;
}
