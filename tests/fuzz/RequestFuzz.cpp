// Whole requests. The input's lines are the options, the method, the target and the headers; the
// body follows an empty line. The options are the number of bytes to preload and any of:
//
//   s  from a stranger     c  chunked     m  claims more than it sends
//   h  HTTPS               a  logged on
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "Brask/ucMetaChars.h"
#include "Brask/ucURLEncode.h"
#include "fuzz/FuzzSite.h"
#include "host/Message.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "vlrun/vlxpURL.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using platform::Utf16;
using platform::Utf8;
using services::TvlipcNewRec;
using vlhost::Outcome;
using vlhost::Request;

using Lines = std::vector<std::string_view>;
using Sections = std::map<std::string_view, Lines>;

// Serve and PlayHub compare the remote address with this constant: a request that keeps the
// default address counts as an admin's, and only this one makes a stranger.
constexpr char kStranger[] = "203.0.113.9";

// Sections may be absent, but those present must keep this order. Follows refuses a second "[CGI]"
// as well as one that comes after "[Form Literal]", which is how a header smuggled in by request
// text shows up.
constexpr std::string_view kSectionOrder[] = {"[Velmor]",    "[CGI]",       "[Form Literal]",
                                              "[Form File]", "[VLCommand]", "[Extra Headers]",
                                              "[Accept]",    "[System]"};

// As with the sections, a key may be missing but not moved or repeated: "Https" may come straight
// after "Server Port", while "Server Name" after "Server Port" fails.
constexpr std::string_view kCgiKeyOrder[] = {"Gateway Interface",
                                             "Server Software",
                                             "Server Name",
                                             "Server Port",
                                             "User Agent",
                                             "Server Protocol",
                                             "Remote Host",
                                             "Remote Addr",
                                             "Auth Pass",
                                             "Auth Type",
                                             "Referer",
                                             "From",
                                             "Path Info",
                                             "Path Translated",
                                             "Script Name",
                                             "Request Method",
                                             "Query String",
                                             "Content Type",
                                             "Content Length",
                                             "Server Port_secure",
                                             "Https",
                                             "URL",
                                             "",
                                             "ALL_HTTP"};

// Each TakeUpTo cuts its piece off the front of `input`, so the statements must stay in the order
// of the input's lines. What is left after the headers is the body, line breaks included.
Request RequestOf(std::string_view input) {
  const std::string options(TakeUpTo(input, "\n"));
  // A braced initializer is evaluated from left to right, so the method's line is taken before the
  // target's.
  Request request{.method = std::string(TakeUpTo(input, "\n")),
                  .target = std::string(TakeUpTo(input, "\n"))};
  // The empty line that ends the headers is consumed here and belongs to neither part.
  for (auto line = TakeUpTo(input, "\n"); !line.empty(); line = TakeUpTo(input, "\n")) {
    const std::string name(TakeUpTo(line, ":"));
    request.headers.push_back({name, std::string(platform::Trim(line))});
  }
  request.body = input;
  // strtoul stops at the first character that is no digit, so "12ch" preloads 12 bytes and "ch"
  // none. The remainder keeps any number, even an overflowing one, within 0 to kPreloadLimit
  // inclusive.
  request.preload = std::strtoul(options.c_str(), nullptr, 10) % (vlhost::kPreloadLimit + 1);
  request.chunked = Contains(options, "c");
  request.https = Contains(options, "h");
  if (Contains(options, "s")) request.remoteAddress = kStranger;
  // The length is above the largest signed 32-bit value but still fits in an unsigned one. It is
  // set nowhere else, so PlayHub can take a set contentLength as the sign of a body cut short.
  if (Contains(options, "m")) request.contentLength = 4'000'000'000;
  if (Contains(options, "a")) request.variables = {{"AUTH_TYPE", "Basic"}};
  return request;
}

// Whether each of `found` is in `order`, once at most and in its place.
bool Follows(const Lines& found, std::span<const std::string_view> order) {
  // `next` outlives each call of the lambda, so the search never goes back. For "[CGI]" and then
  // "[System]" it moves forward twice; for the reverse it stands at the end after "[System]", and
  // "[CGI]" is not found.
  auto next = order.begin();
  return std::ranges::all_of(found, [&](std::string_view name) {
    next = std::find(next, order.end(), name);
    // The comparison has to come first, since the end must not be stepped past. The comma then
    // moves beyond the match, which is what makes a repeated name fail.
    return next != order.end() && (++next, true);
  });
}

// Reads the file as a lenient application would.
Sections CheckedSections(std::string_view text) {
  // The keys and lines are views into `text`, so the caller has to keep that text alive as long as
  // the result.
  Lines headers;
  Sections sections;
  while (!text.empty()) {
    const std::string_view line = TakeUpTo(text, "\r\n");
    // A lone CR or LF left inside a line would let a reader that accepts either as a line end see
    // a further line, made of request text.
    Require(line.find_first_of("\r\n") == line.npos, "only CR LF ends a line");
    // Trimming is for detection only. An indented " [System]" counts as a header here but is
    // stored with its blank, so it matches no name in kSectionOrder and fails the check below.
    if (platform::Trim(line).starts_with('[')) {
      headers.push_back(line);
    } else {
      sections[headers.back()].push_back(line);
    }
  }
  Require(Follows(headers, kSectionOrder), "all section headers are the runner's");

  Lines keys;
  // `line` is a copy of the view, so cutting the key off leaves the stored line whole. A missing
  // section is created empty by operator[] and passes with no keys.
  for (std::string_view line : sections["[CGI]"]) keys.push_back(TakeUpTo(line, "="));
  Require(Follows(keys, kCgiKeyOrder), "all keys of [CGI] are the runner's");
  // Exact counts catch lines that the order of the headers cannot show, such as a value that has
  // broken into a second line of "[System]".
  Require(sections["[Velmor]"].size() == 1 && sections["[System]"].size() == 4 &&
              sections["[VLCommand]"].size() <= 3,
          "the runner's sections have no further lines");
  return sections;
}

// Takes `line` by value because the last check consumes it token by token.
void CheckNewRecord(std::string_view line, const TvlipcNewRec& record, int32_t refNo) {
  // Writing the parsed record again must give the same line, so neither parsing nor writing may
  // lose or alter a character.
  Require(Utf8(u"Input=" + record.SIToString()) == line, "the NEW record parses back to its text");
  Require(record.RefNo == refNo && record.ReplyToRPID == platform::CurrentProcessId() &&
              record.RunnerSlot == 1 && record.AskTimeoutSec == FuzzSite::kTimeoutSec &&
              record.WorkMode == u'W',
          "the NEW record names this request");
  constexpr int kTokensUpToCommand = 12;
  // Drops the first twelve tokens, "Input=" going with the first. A separator left unescaped in
  // one of them would add a token, and the remainder would then start too early to equal the fixed
  // tail.
  for (int token = 0; token < kTokensUpToCommand; ++token) TakeUpTo(line, "^ ");
  Require(line == "No^ 0^ 0^ Yes^ ^ ", "no field of the NEW record has moved");
}

// What a field of that size holds of `text` after the way to the hub.
template <size_t Size>
bool Carries(const std::array<char16_t, Size>& field, std::u16string_view text) {
  // Cuts at the first zero or at the field's size, whichever is nearer; without a zero, find gives
  // npos and the size wins.
  text = text.substr(0, std::min(Size, text.find(u'\0')));
  // Escaping can lengthen the text, so it is cut to the size once more afterwards. Both sides pass
  // through Utf8 last, so a surrogate pair split at the field's end compares alike.
  return Utf8(services::GetWideCharArray(field)) ==
         Utf8(Utf16(Utf8(services::EscapeToken(text))).substr(0, Size));
}

// For a request to "demo" that is routed by its query string alone.
void CheckRoute(const Request& request, const TvlipcNewRec& record, const Lines& commandSection) {
  const vlhost::Target target = vlhost::SplitTarget(request.target);
  // Path info or a cookie would give the route another source than the query, and the parse below
  // would no longer be a fair comparison.
  if (!target.pathInfo.empty() || vlhost::FindHeader(request.headers, "Cookie")) return;
  // Decoding comes before the brackets are replaced: "%3C" turns into "<" only here and would
  // otherwise slip past the replacement.
  std::u16string query = brask::UrlDecode(Utf16(target.query.substr(0, target.query.find('\0'))));
  brask::ReplaceTagBrackets(query, brask::kSafeLT, brask::kSafeGT);
  const vlrun::Route route =
      vlrun::ParseQueryString(query, u"", [](std::u16string_view) { return std::u16string(); });

  Require(Carries(record.WorkPageID, route.pageID), "the page parses back");
  Require(Carries(record.WorkSession, route.session), "the session parses back");
  if (commandSection.empty()) {
    // The size is tested on its own because Carries also accepts a command that was cut to fit.
    // One that is too long belongs in the section instead.
    Require(route.command.size() <= record.WorkCmd.size() && Carries(record.WorkCmd, route.command),
            "the command parses back");
  } else {
    // With a section, the field holds just this marker, and the section's first line has the whole
    // command with its line breaks escaped.
    Require(
        Carries(record.WorkCmd, u"  .qs  ") &&
            commandSection[0] == Utf8(u"VLCommand=" + services::EscapeLineBreaks(route.command)),
        "the command is in its section");
  }
}

// Checks both directions: each entry must name a file that exists, and each file must be named by
// an entry.
void CheckUploads(const Request& request, const Lines& entries, const std::set<fs::path>& uploads) {
  std::set<fs::path> listed;
  for (std::string_view entry : entries) {
    if (entry == "ALL_HTTP=empty") continue;
    // An entry reads as a key, "=", "[path] ", the size and a space. Each TakeUpTo moves past one
    // piece, so the size is next in line when the content is checked.
    TakeUpTo(entry, "=");
    std::string name(TakeUpTo(entry, "] "));
    std::ranges::replace(name, '\\', '/');
    // The cut at "] " leaves the opening bracket on the name. Without it, end() makes the next
    // check fail.
    const auto file = name.starts_with('[') ? uploads.find(name.substr(1)) : uploads.end();
    Require(file != uploads.end(), "each entry of [Form File] names an upload");
    listed.insert(*file);

    const std::string content = test::ReadBytes(Utf16(file->native()));
    // Under the limit, the stated size must match the file, and the bytes must stand in the body
    // between an empty line and a CR LF, as a multipart part does.
    Require(request.body.size() > FuzzSite::kUploadLimit
                ? content.empty()
                : TakeUpTo(entry, " ") == std::to_string(content.size()) &&
                      Contains(request.body, "\r\n\r\n" + content + "\r\n"),
            "an upload holds the data of its part, or nothing when over the limit");
  }
  Require(listed == uploads, "each upload is listed");
}

// Covers the answers the runner makes without a reply from the hub. The limits on what a 200 may
// show apply to strangers only.
void CheckOwnPage(const Outcome& outcome, bool admin) {
  Require(outcome.status == 200 || outcome.status == 211 || outcome.status == 404,
          "the runner does not fail");
  Require(admin || outcome.status != 200 || outcome.body.empty() ||
              outcome.body.ends_with("<body>-</body></html>") ||
              Contains(outcome.body, "<br/><br/>Access denied to "),
          "a stranger is told nothing");
  // No page has this by itself, and no rule for tags removes it from a request.
  Require(
      outcome.HeaderValue("Content-Type") == "application/json" || !Contains(outcome.body, "<9"),
      "the request's text is escaped");
}

// Checks what the hub gets. For "demo" it replies, and gives the content of that reply.
std::optional<std::string> PlayHub(FuzzSite& site, const Request& request, const fs::path& file) {
  const std::string appID = platform::LowerCase(file.parent_path().filename().native());
  Require(appID != "h" || request.remoteAddress != kStranger, "a stranger gives no hub command");
  // A chunked body ends by its own framing, so the claimed length matters only without chunks.
  Require(request.chunked || !request.contentLength, "a body cut short is not handed on");

  const std::string text = ReadRequestFile(file);
  const TvlipcNewRec record = NewRecordOf(text);
  // The views in `sections` point into `text`, which therefore stays a local of this function.
  Sections sections = CheckedSections(text);
  CheckNewRecord(sections["[Velmor]"][0], record, site.LastRefNo());
  const fs::directory_iterator uploads(site.Data("uploads"));
  CheckUploads(request, sections["[Form File]"], {begin(uploads), end(uploads)});
  // No reply is sent for other applications, so Serve then expects a page of the runner's own.
  if (appID != "demo") return std::nullopt;

  CheckRoute(request, record, sections["[VLCommand]"]);
  // The request's number makes the content unique, so a reply handed to the wrong request would
  // show.
  const std::string content = "for " + std::to_string(record.RefNo);
  // The file is written before the message that announces it is sent.
  site.Write(site.ReplyFile(record, ".out"), content);
  site.SendToAnswerPort(Utf16(ReplyTo(record, "200")));
  return content;
}

void Serve(const Request& request) {
  FuzzSite& site = FuzzSite::Get();
  const bool admin = request.remoteAddress != kStranger;
  // The request has to run in the background: waiting for its outcome first would block on a reply
  // that only PlayHub sends.
  std::future<Outcome> pending = site.Submit(request);
  const std::optional<fs::path> requestFile = site.RequestFile();
  const auto content = requestFile ? PlayHub(site, request, *requestFile) : std::nullopt;

  const Outcome outcome = site.AwaitOneAnswer(std::move(pending));
  if (content) {
    // An answer to HEAD carries no body, so the status alone is compared there.
    Require(
        outcome.status == 200 && (outcome.body == *content || request.method.starts_with("HEAD")),
        "the client gets the reply");
  } else {
    CheckOwnPage(outcome, admin);
  }
  // Files may remain only where the request explains them: the request file itself, uploads if
  // there was such a file, and covers for an admin. Anything else means that request text chose a
  // path.
  for (const fs::path& file : site.Sweep()) {
    const fs::path folder = file.parent_path();
    Require(file == requestFile || (requestFile && folder == site.Data("uploads")) ||
                (admin && folder.parent_path() == site.Data("covers")),
            "there is no file " + file.native());
  }
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Passing the size along keeps zero bytes in the input as data instead of ending it.
  fuzz::Serve(fuzz::RequestOf({reinterpret_cast<const char*>(data), size}));
  return 0;
}
