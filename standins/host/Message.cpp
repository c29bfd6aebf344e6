/*
 * Splits request targets, and turns the status and head texts of an extension into a Response.
 * ParseOpening keeps the raw texts, reads headers up to the first empty line and hands back the
 * rest as body. StatusPage and Redirection go through it too, then replace the fields in which
 * they differ.
 */
#include "host/Message.h"

#include <algorithm>
#include <charconv>

#include "platform/Text.h"

namespace vlhost {
namespace {

constexpr size_t kNone = std::string_view::npos;

// "%2F" becomes "/". A "%" without two hex digits after it stays as it is, so "%4g" and a final
// "%4" come out unchanged.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* digits = text.data() + i + 1;
    uint8_t byte = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
      decoded += static_cast<char>(byte);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Takes the first line off `text`.
std::string_view TakeLine(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // Without a line feed the rest of the text is the line, and `text` becomes empty, which ends the
  // loop in ParseOpening.
  text.remove_prefix(end == kNone ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Printable ASCII without the space, so a line such as "Bad Name: x" is no header.
bool IsHeaderName(std::string_view name) {
  const auto visible = [](char c) { return c > ' ' && c <= '~'; };
  return !name.empty() && std::all_of(name.begin(), name.end(), visible);
}

Response ParseStatus(std::string_view text) {
  constexpr size_t kDigits = 3;
  constexpr int kLowestStatus = 100;
  const std::string_view line = TakeLine(text);
  const std::string_view code = line.substr(0, line.find(' '));
  int status = 0;
  std::from_chars(code.data(), code.data() + code.size(), status);
  // "404 Not Found" gives 404 and "Not Found". "40 X" fails on its length; "4x4" parses as 4 and
  // "099" as 99, and both fail as too low.
  if (code.size() != kDigits || status < kLowestStatus) {
    return {.status = 500, .reason = "Internal Server Error"};
  }
  return {.status = status, .reason = std::string(platform::Trim(line.substr(kDigits)))};
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return platform::LowerAscii(x) == platform::LowerAscii(y);
  });
}

std::optional<std::string> FindHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (SameName(header.name, name)) return header.value;
  }
  return std::nullopt;
}

Target SplitTarget(std::string_view target) {
  const size_t mark = target.find('?');
  // Decoding comes after the split, so a "%3F" in the path does not begin a query.
  Target parts{.pathInfo = PercentDecoded(target.substr(0, mark))};
  if (mark != kNone) parts.query = target.substr(mark + 1);

  const std::string_view path = parts.pathInfo;
  // The search starts at 1 to pass the leading slash: "/vlrunner.dll/a" is compared by
  // "/vlrunner.dll" and leaves "/a".
  parts.namesScript = SameName(path.substr(0, path.find('/', 1)), kScriptName);
  // `path` views this string, so it must not be used after the erase.
  if (parts.namesScript) parts.pathInfo.erase(0, kScriptName.size());
  return parts;
}

Opening ParseOpening(Delivery delivery, std::string_view status, std::string_view head) {
  Response response = ParseStatus(status);
  response.delivery = delivery;
  response.rawStatus = status;
  // Copied before the loop, which consumes `head` line by line until only the body is left.
  response.rawHead = head;
  for (std::string_view line = TakeLine(head); !line.empty(); line = TakeLine(head)) {
    const size_t colon = line.find(':');
    if (colon == kNone || !IsHeaderName(line.substr(0, colon))) continue;
    response.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(platform::Trim(line.substr(colon + 1)))});
  }
  return {std::move(response), std::string(head)};
}

Opening StatusPage(Delivery delivery, std::string_view status) {
  Opening page = ParseOpening(delivery, status, {});
  page.body = std::to_string(page.response.status) + " " + page.response.reason + "\n";
  // The length counts the line feed: "404 Not Found" makes a body of 14 bytes.
  page.response.headers = {{"Content-Type", "text/plain"},
                           {"Content-Length", std::to_string(page.body.size())}};
  return page;
}

Opening Redirection(std::string_view url) {
  // Like IIS, this trusts the URL: a line break in it begins another header.
  Opening redirection = ParseOpening(Delivery::Redirect, "302 Redirect",
                                     "Content-Length: 0\r\nLocation: " + std::string(url));
  // ParseOpening stored the composed texts here, but the raw fields hold what the extension gave,
  // which was only a URL.
  redirection.response.rawStatus.clear();
  redirection.response.rawHead = url;
  return redirection;
}

}  // namespace vlhost
