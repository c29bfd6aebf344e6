#include "vlrun/runUtilMultiPartReader.h"

#include <algorithm>
#include <utility>

#include "Brask/ucURLEncode.h"
#include "platform/Text.h"

namespace vlrun {
namespace {

using platform::LowerCase;
using platform::Trim;

constexpr size_t kNone = std::string_view::npos;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kUsualPrefix = "--";
constexpr size_t kLongestPrefix = 70;
constexpr std::string_view kBlanks = " \t";
// Far beyond any header that a browser sends: a longer one is no header, rather than a line that
// costs the form its bound on memory.
constexpr size_t kLongestHeader = 65536;

// Removes from `text` everything before the first of `stops`, and returns it.
std::string_view TakeUntil(std::string_view& text, std::string_view stops) {
  const std::string_view taken = text.substr(0, text.find_first_of(stops));
  text.remove_prefix(taken.size());
  return taken;
}

// Removes the value of a parameter from the beginning of `text`. Browsers send the backslashes of a
// path as they are, while libraries put one before a quote. So a backslash escapes only a quote,
// and only one that cannot be the closing one.
std::string TakeValue(std::string_view& text) {
  text = Trim(text);
  if (!text.starts_with('"')) return std::string(Trim(TakeUntil(text, ";")));
  std::string value;
  for (text.remove_prefix(1);;) {
    value += TakeUntil(text, "\"");
    if (text.empty()) return value;
    text.remove_prefix(1);
    if (!value.ends_with('\\') || text.empty() || text.starts_with(';')) return value;
    value.back() = '"';
  }
}

// The text of a value such as UTF-8'en'na%C3%AFve; nothing for another character set.
std::optional<std::string> DecodeExtendedValue(std::string_view value) {
  if (LowerCase(TakeUntil(value, "'")) != "utf-8") return std::nullopt;
  const size_t languageEnd = value.find('\'', 1);
  if (languageEnd == kNone) return std::nullopt;
  std::string encoded;
  for (const char c : value.substr(languageEnd + 1)) {
    encoded += c == '+' ? std::string_view("%2B") : std::string_view(&c, 1);
  }
  return brask::UrlDecodeBytes(encoded);
}

// Nothing without a name.
std::optional<PartHeaders> ParseDisposition(std::string_view text) {
  std::optional<std::string> name;
  std::optional<std::string> fileName;
  std::optional<std::string> extendedFileName;
  for (TakeUntil(text, ";"); !text.empty(); TakeUntil(text, ";")) {
    text.remove_prefix(1);
    const std::string key = LowerCase(Trim(TakeUntil(text, "=;")));
    if (!text.starts_with('=')) continue;
    text.remove_prefix(1);
    std::string value = TakeValue(text);
    if (key == "name" && !name) {
      name = std::move(value);
    } else if (key == "filename" && !fileName) {
      fileName = std::move(value);
    } else if (key == "filename*") {
      extendedFileName = std::move(value);
    }
  }
  if (!name) return std::nullopt;
  if (extendedFileName) {
    fileName =
        DecodeExtendedValue(*extendedFileName).value_or(fileName.value_or(*extendedFileName));
  }
  return PartHeaders{std::move(*name), std::move(fileName)};
}

// A body that opens with its boundary may put any short word before it. After a preamble, where a
// line of prose could end in the boundary, only the usual prefix counts.
bool IsPrefix(std::string_view text, bool onFirstLine) {
  if (!onFirstLine) return text == kUsualPrefix;
  return !text.empty() && text.size() <= kLongestPrefix && text.find_first_of(" \t\r") == kNone;
}

}  // namespace

std::string BoundaryOf(std::u16string_view contentType) {
  constexpr std::string_view kKey = "boundary=";
  const std::string type = platform::Utf8(contentType.substr(0, contentType.find(u'\r')));
  const size_t at = LowerCase(type).find(kKey);
  if (at == kNone) return {};
  std::string_view rest = std::string_view(type).substr(at + kKey.size());
  return TakeValue(rest);
}

MultiPartReader::MultiPartReader(std::string boundary, Source source)
    : fBoundary(std::move(boundary)), fSource(std::move(source)) {}

bool MultiPartReader::SkipBoundaryLine() {
  for (bool first = true; std::optional<std::string> line = ReadBoundaryLine(); first = false) {
    line->erase(line->find_last_not_of(kBlanks) + 1);
    if (line->ends_with(fBoundary) &&
        IsPrefix(std::string_view(*line).substr(0, line->size() - fBoundary.size()), first)) {
      fDelimiter = std::string(kLineEnd) + *line;
      return true;
    }
  }
  return false;
}

// The next line, but empty when it is too long for a boundary line: when more than blanks follow
// the longest prefix and the boundary. A preamble may be long, and is not kept. Nothing when no
// line end follows.
std::optional<std::string> MultiPartReader::ReadBoundaryLine() {
  const size_t longest = kLongestPrefix + fBoundary.size();
  std::string line;
  bool cut = false;
  const bool ended = PassUntil(kLineEnd, [&](std::string_view bytes) {
    const std::string_view kept = bytes.substr(0, longest - std::min(longest, line.size()));
    line += kept;
    cut = cut || bytes.find_first_not_of(kBlanks, kept.size()) != kNone;
  });
  if (!ended) return std::nullopt;
  if (cut) line.clear();
  return line;
}

std::optional<PartHeaders> MultiPartReader::ReadHeaders() {
  std::string disposition;
  std::string contentType;
  while (!(Fill(kLineEnd.size()) && Unread().starts_with(kLineEnd))) {
    std::optional<std::string> header = ReadLine(kLongestHeader);
    // A line that begins with a blank continues the header.
    while (header && Fill(1) && (Unread().front() == ' ' || Unread().front() == '\t')) {
      const std::optional<std::string> more = ReadLine(kLongestHeader - header->size());
      if (!more) return std::nullopt;
      *header += *more;
    }
    const size_t colon = header ? header->find(':') : kNone;
    if (colon == kNone) return std::nullopt;
    const std::string key = LowerCase(Trim(std::string_view(*header).substr(0, colon)));
    const std::string_view value = Trim(std::string_view(*header).substr(colon + 1));
    if (key == "content-disposition") disposition = value;
    if (key == "content-type") contentType = value;
  }
  std::optional<PartHeaders> headers = ParseDisposition(disposition);
  if (headers) headers->contentType = std::move(contentType);
  return headers;
}

bool MultiPartReader::ReadData(const Sink& sink) {
  // In a part without data, the empty line after the headers may belong to the delimiter.
  if (Skip(fDelimiter)) return true;
  return Skip(kLineEnd) && PassUntil(fDelimiter, sink);
}

bool MultiPartReader::AnotherPartFollows() {
  while (Skip(" ") || Skip("\t")) {
  }
  return Skip(kLineEnd);
}

// Whether `count` unread bytes could be had.
bool MultiPartReader::Fill(size_t count) {
  if (Unread().size() >= count) return true;
  fWindow.erase(0, std::exchange(fPosition, 0));
  while (fWindow.size() < count) {
    if (!fSource(fWindow)) return false;
  }
  return true;
}

bool MultiPartReader::Skip(std::string_view expected) {
  if (!Fill(expected.size()) || !Unread().starts_with(expected)) return false;
  fPosition += expected.size();
  return true;
}

// Passes on the bytes before the next `mark`, and steps over it. When there is none, the rest of
// the body is dropped.
//
// A mark has its only CR at its beginning. So partial matches cannot overlap, which makes the plain
// search linear; and each round brings at least as many new bytes as it looks at again.
bool MultiPartReader::PassUntil(std::string_view mark, const Sink& sink) {
  for (bool more = true;; more = Fill(2 * mark.size())) {
    const std::string_view unread = Unread();
    if (const size_t at = unread.find(mark); at != kNone) {
      if (at > 0) sink(unread.substr(0, at));
      fPosition += at + mark.size();
      return true;
    }
    if (!more) {
      fPosition = fWindow.size();
      return false;
    }
    const size_t certain = unread.size() - std::min(unread.size(), mark.size() - 1);
    if (certain > 0) sink(unread.substr(0, certain));
    fPosition += certain;
  }
}

// Nothing when no line end follows, or the line is longer than `longest`.
std::optional<std::string> MultiPartReader::ReadLine(size_t longest) {
  std::string line;
  bool tooLong = false;
  const bool ended = PassUntil(kLineEnd, [&](std::string_view bytes) {
    tooLong = tooLong || bytes.size() > longest - line.size();
    if (!tooLong) line += bytes;
  });
  if (!ended || tooLong) return std::nullopt;
  return line;
}

}  // namespace vlrun
