/*
 * Builds the status line and the header block of an HTTP response. VelmorHttpPrologue first sees
 * to the process-wide server settings, then adds standard lines that the caller's headers lack,
 * and lastly has the block split, ranked, sorted and joined again. The settings outlive a
 * response: one successful read serves later calls, whatever server they name, until
 * FinalizeHttpServerSettings.
 */
#include "services/webPrologue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucPos.h"
#include "QuorlsMap/QuorlsMapXPath.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMap.h"

namespace services {

using platform::Concat;
using platform::Utf8;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::u16string_view kContentType = u"Content-Type";
constexpr std::u16string_view kContentLength = u"Content-Length";

class HttpServerSettings {
 public:
  std::atomic<bool> loaded = false;
  std::atomic<bool> plainStatus = true;

  // Gives a copy, since another thread may replace the string once the lock is gone.
  std::string NameOverride() {
    const std::lock_guard lock(fLock);
    return fNameOverride;
  }
  void SetNameOverride(std::string name) {
    const std::lock_guard lock(fLock);
    fNameOverride = std::move(name);
  }

 private:
  std::mutex fLock;
  std::string fNameOverride;
};

HttpServerSettings& Server() {
  static HttpServerSettings settings;
  return settings;
}

// The order of the lines in a block. The log shows these numbers.
enum class Rank {
  // A line such as "HTTP/1.1 200 OK" has no colon, so it goes ahead of the ranked headers.
  NoColon = 0,
  Status = 1,
  Length = 2,
  Type = 3,
  Server = 5,
  Date = 20,
  Other = 99
};

struct HeaderLine {
  Rank rank;
  std::u16string text;
};

HeaderLine RankLine(std::u16string_view line) {
  const size_t colon = line.find(u':');
  if (colon == std::u16string_view::npos) return {Rank::NoColon, std::u16string(line)};
  const std::u16string_view name = line.substr(0, colon);
  // Keeps everything from the colon on and replaces only the name: "content-type: text/css" leaves
  // as "Content-Type: text/css".
  const auto named = [&](Rank rank, std::u16string_view spelling) {
    return HeaderLine{rank, Concat(spelling, line.substr(colon))};
  };
  if (name.starts_with(u"HTTP/")) return named(Rank::Status, name);
  if (brask::SameText(name, kContentType)) return named(Rank::Type, kContentType);
  if (brask::SameText(name, kContentLength)) return named(Rank::Length, kContentLength);
  if (name == u"Server") return named(Rank::Server, name);
  return named(name == u"Date" ? Rank::Date : Rank::Other, name);
}

std::vector<HeaderLine> SplitLines(std::u16string_view block) {
  std::vector<HeaderLine> lines;
  while (!block.empty()) {
    const std::u16string_view line = block.substr(0, block.find_first_of(platform::kCrLf));
    if (!platform::Trim(line).empty()) lines.push_back(RankLine(line));
    // Takes off the line and one break character. In "A: 1\r\nB: 2" the first step removes 5
    // characters, the next finds an empty line before the "\n" and removes 1, and the last removes
    // min(5, 4) = 4, since remove_prefix must not go past the end.
    block.remove_prefix(std::min(line.size() + 1, block.size()));
  }
  return lines;
}

void DropShorterContentTypes(std::vector<HeaderLine>& lines) {
  size_t count = 0;
  size_t longest = 0;
  for (const HeaderLine& line : lines) {
    if (line.rank != Rank::Type) continue;
    ++count;
    longest = std::max(longest, line.text.size());
  }
  if (count < 2) return;

  platform::CodeSite().SendWarning(Concat(count, u" Content-Type header lines"));
  // Lengths are those of the whole line: "Content-Type: text/html" has 23 characters and goes when
  // "Content-Type: text/html; charset=utf-8" with 38 is there. Lines that tie for the longest
  // stay.
  const auto isExtra = [longest](const HeaderLine& line) {
    return line.rank == Rank::Type && line.text.size() < longest;
  };
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!isExtra(*line)) continue;
    platform::CodeSite().Send(Concat(u"Deleting this extra, shorter Content-Type header line: 0",
                                     static_cast<int>(line->rank), line->text));
  }
  std::erase_if(lines, isExtra);
}

void UseServer(std::u16string_view serverID) {
  if (!serverID.empty()) {
    try {
      return LoadHttpServerSettings(serverID);
    } catch (const std::exception& error) {
      // A response can go out without them, so while the keybox is broken it keeps what the last
      // read gave, the Server line included, rather than be lost.
      brask::LogMethodException({}, u"VelmorHttpPrologue", error);
      return;
    }
  }
  brask::RollAndLogWarning(u"HTTP server id unknown; using default settings");
  Server().plainStatus = false;
  Server().SetNameOverride({});
}

// In no order yet.
std::string WithStandardLines(std::string_view headers, int64_t contentLength) {
  std::string block;
  // The search wants this exact spelling and accepts it anywhere in the block, in a value as well
  // as in a name.
  if (headers.find("Content-Type") == std::string_view::npos) {
    block = Utf8(ContentTypeHeaderLine(TMimeKind::Html));
  }
  if (const std::string name = Server().NameOverride();
      !name.empty() && headers.find("Server") == std::string_view::npos) {
    block.append("Server: ").append(name).append(kLineEnd);
  }
  if (contentLength > 0) {
    block.append("Content-Length: ").append(std::to_string(contentLength)).append(kLineEnd);
  }
  // Last, since they need not end in a line break.
  return block.append(headers);
}

}  // namespace

TMimeKind MimeKindFromName(std::u16string_view name) {
  using enum TMimeKind;
  // The order decides: "html" stands before "text", or else "text/html" would be PlainText.
  static constexpr std::pair<std::u16string_view, TMimeKind> kWords[] = {
      {u"skip", Skip}, {u"html", Html}, {u"text", PlainText}, {u"json", Json},
      {u"vrml", Vrml}, {u"zip", Zip},   {u"7z", SevenZip},    {u"gif", Gif},
      {u"png", Png},   {u"xml", Xml},   {u"css", Css},
  };
  if (name.empty()) return Html;
  for (const auto& [word, kind] : kWords) {
    if (brask::PosCI(word, name) > 0) return kind;
  }
  // "image/jpeg" and "application/javascript" end here, since no word in the table occurs in them.
  return Custom;
}

std::u16string_view MimeKindToType(TMimeKind kind) {
  using enum TMimeKind;
  switch (kind) {
    case Html: return u"text/html; charset=utf-8";
    case PlainText: return u"text/plain";
    case Vrml: return u"x-world/x-vrml";
    case Gif: return u"image/gif";
    case Png: return u"image/png";
    case Jpeg: return u"image/jpeg";
    case Xml: return u"text/xml";
    case Css: return u"text/css";
    case OctetStream: return u"application/octet-stream";
    case SevenZip: return u"application/x-7z-compressed";
    case Zip: return u"application/zip";
    case Json: return u"application/json; charset=utf-8";
    case JavaScript: return u"application/javascript; charset=utf-8";
    // Named rather than left to a default, so that a compiler can warn about a kind added later
    // without a case.
    case Skip:
    case Custom: break;
  }
  return {};
}

std::u16string ContentTypeHeaderLine(TMimeKind kind, std::u16string_view typeText) {
  return Concat(kContentType, u": ", kind == TMimeKind::Custom ? typeText : MimeKindToType(kind),
                platform::kCrLf);
}

HttpPrologue VelmorHttpPrologue(std::u16string_view serverID, int32_t code,
                                std::string_view description, int64_t contentLength,
                                std::string_view headers, bool includeStatusLine) {
  // Only logged: the work goes on, and a status line then ends after the code and a space.
  if (description.empty()) {
    brask::LogProgrammerError(u"VelmorHttpPrologue: StatusDescription required");
  }
  // WithStandardLines and HttpStatusLine both read what this sets, so it has to come first.
  UseServer(serverID);

  HttpPrologue prologue{.headers = NormalizeHeaderLines(WithStandardLines(headers, contentLength))};
  if (includeStatusLine) {
    prologue.statusLine = HttpStatusLine(code, description).append(kLineEnd);
    // Added after normalizing, which would have dropped it as an empty line.
    prologue.headers += kLineEnd;
  }
  return prologue;
}

std::string HttpStatusLine(int32_t code, std::string_view description) {
  // Gives "200 OK" or "STATUS: 200 OK".
  std::string line = Server().plainStatus ? "" : "STATUS: ";
  return line.append(std::to_string(code)).append(" ").append(description);
}

std::string NormalizeHeaderLines(std::string_view block) {
  std::vector<HeaderLine> lines = SplitLines(platform::Utf16(block));
  // Lines of one rank go by their text, and those that compare equal keep the order in which they
  // came.
  std::ranges::stable_sort(lines, [](const HeaderLine& a, const HeaderLine& b) {
    return a.rank != b.rank ? a.rank < b.rank : platform::CompareTextForLocale(a.text, b.text) < 0;
  });
  DropShorterContentTypes(lines);

  std::string normalized;
  normalized.reserve(block.size() + 2 * kLineEnd.size());
  for (const HeaderLine& line : lines) normalized.append(Utf8(line.text)).append(kLineEnd);
  return normalized;
}

void LoadHttpServerSettings(std::u16string_view serverID) {
  if (Server().loaded) return;
  const std::u16string path =
      quorl::XPathFromParts({u"HttpServers", u"HttpServer", u"@id", serverID});
  // The read runs before the setter, so one that raises leaves the earlier name in place.
  Server().SetNameOverride(Utf8(ReadNetworkInfoValue(path, u"nameOverride", {}).value));

  // Only its presence counts: it shows that the server's entry was found.
  const TextResult forceCase = ReadNetworkInfoValue(path, u"httpForceCase", u"none");
  if (forceCase.errorText.empty()) {
    // Set only after a read that found the entry, so a failed one is tried again by the next call.
    Server().loaded = true;
  } else {
    brask::LogWarning(forceCase.errorText);
  }
}

void FinalizeHttpServerSettings() {
  // These are the values the process starts with, so the next call of LoadHttpServerSettings reads
  // again.
  Server().loaded = false;
  Server().plainStatus = true;
  Server().SetNameOverride({});
}

}  // namespace services
