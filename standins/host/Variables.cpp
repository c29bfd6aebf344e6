/*
 * Answers lookups of server variables from a request and its split target. ServerVariable tries
 * the request's own variables first, then header names behind the prefix, then the fixed names,
 * and last those that are known but empty. An empty string therefore means a known variable
 * without a value, and nullopt an unknown one or an absent header.
 */
#include "host/Variables.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace vlhost {
namespace {

constexpr std::string_view kHeaderPrefix = "HTTP_";

// Known to IIS, but empty for an anonymous client without a certificate.
constexpr std::string_view kEmptyVariables[] = {
    "AUTH_PASSWORD",     "AUTH_TYPE",           "AUTH_USER",           "CERT_COOKIE",
    "CERT_FLAGS",        "CERT_ISSUER",         "CERT_KEYSIZE",        "CERT_SECRETKEYSIZE",
    "CERT_SERIALNUMBER", "CERT_SERVER_ISSUER",  "CERT_SERVER_SUBJECT", "CERT_SUBJECT",
    "HTTPS_KEYSIZE",     "HTTPS_SECRETKEYSIZE", "HTTPS_SERVER_ISSUER", "HTTPS_SERVER_SUBJECT",
    "LOGON_USER",        "REMOTE_USER"};

// Maps a header's name to its variable's, letter by letter: "User-Agent" becomes "USER_AGENT".
char VariableLetter(char c) { return c == '-' ? '_' : platform::UpperAscii(c); }

// Repeated headers are one variable.
void Join(std::optional<std::string>& value, const Header& header) {
  // The optional, not an empty string, marks the first arrival: "a" and "b" give "a,b", while an
  // empty value and "b" give ",b".
  if (value) {
    value->append(",").append(header.value);
  } else {
    value = header.value;
  }
}

std::optional<std::string> HeaderVariable(const Request& request, std::string_view name) {
  // Both sides are mapped, so "user_agent" finds "User-Agent", and headers that differ only in "-"
  // and "_" are joined as one variable.
  const auto same = [](char a, char b) { return VariableLetter(a) == VariableLetter(b); };
  std::optional<std::string> value;
  for (const Header& header : request.headers) {
    if (std::equal(name.begin(), name.end(), header.name.begin(), header.name.end(), same)) {
      Join(value, header);
    }
  }
  return value;
}

// Gives one line for each distinct name, such as "HTTP_USER_AGENT:x". The map joins the values,
// and the vector keeps the order that the map would lose.
std::string AllHeaders(const Request& request) {
  std::vector<std::string> names;  // in the order of their first arrival
  std::map<std::string, std::optional<std::string>> values;
  for (const Header& header : request.headers) {
    std::string name = header.name;
    std::transform(name.begin(), name.end(), name.begin(), VariableLetter);
    // The lookup adds an empty optional for a new name. It must come before the name is moved into
    // `names`, and Join must come after the test that relies on the optional being empty.
    std::optional<std::string>& value = values[name];
    if (!value) names.push_back(std::move(name));
    Join(value, header);
  }
  std::string all;
  for (const std::string& name : names) {
    all.append(kHeaderPrefix).append(name).append(":").append(*values[name]).append("\n");
  }
  return all;
}

std::string ServerName(const Request& request) {
  const std::string host = FindHeader(request.headers, "Host").value_or("localhost");
  // The colons inside a bracketed IPv6 address are skipped: "[::1]:8080" gives "[::1]", and
  // "localhost:80" gives "localhost". Without a closing bracket the whole text is kept.
  const size_t addressEnd = host.starts_with('[') ? host.find(']') : 0;
  return host.substr(0, host.find(':', addressEnd));
}

}  // namespace

std::optional<std::string> ServerVariable(const Request& request, const Target& target,
                                          std::string_view name) {
  // Comes before everything else, so a variable given with the request replaces even a header's or
  // a fixed one.
  for (const auto& [given, value] : request.variables) {
    if (SameName(given, name)) return value;
  }
  const auto is = [name](std::string_view known) { return SameName(name, known); };
  // A name with the prefix is settled here: if no header matches, the result is nullopt and the
  // names below are not tried.
  if (SameName(name.substr(0, kHeaderPrefix.size()), kHeaderPrefix)) {
    return HeaderVariable(request, name.substr(kHeaderPrefix.size()));
  }
  if (is("ALL_HTTP")) return AllHeaders(request);
  if (is("CONTENT_LENGTH")) return std::to_string(TotalBytes(request));
  if (is("CONTENT_TYPE")) return FindHeader(request.headers, "Content-Type").value_or("");
  if (is("GATEWAY_INTERFACE")) return "CGI/1.1";
  if (is("HTTPS")) return request.https ? "on" : "off";
  if (is("PATH_INFO")) return target.pathInfo;
  if (is("PATH_TRANSLATED")) return TranslatedPath(target);
  if (is("QUERY_STRING")) return target.query;
  if (is("REMOTE_ADDR") || is("REMOTE_HOST")) return request.remoteAddress;
  if (is("REQUEST_METHOD")) return request.method;
  if (is("SCRIPT_NAME") || is("URL")) return std::string(kScriptName);
  if (is("SERVER_NAME")) return ServerName(request);
  if (is("SERVER_PORT")) return std::to_string(request.serverPort);
  if (is("SERVER_PORT_SECURE")) return request.https ? "1" : "0";
  if (is("SERVER_PROTOCOL")) return "HTTP/1.1";
  if (is("SERVER_SOFTWARE")) return "vlhost";
  if (std::any_of(std::begin(kEmptyVariables), std::end(kEmptyVariables), is)) return "";
  return std::nullopt;
}

uint32_t TotalBytes(const Request& request) {
  constexpr uint64_t kUnknown = platform::isapi::kUnknownBodyLength;
  const uint64_t length = request.chunked ? kUnknown : request.contentLength.value_or(0);
  // The minimum is taken in 64 bits, before the narrowing. A claimed length above kUnknown is thus
  // reported as kUnknown, just like a chunked body, and does not wrap to a small number.
  return static_cast<uint32_t>(std::min(length, kUnknown));
}

// Only joins text and looks at no disk: "/a/b" gives "C:\inetpub\wwwroot\a\b", and an empty path
// info gives the root folder itself.
std::string TranslatedPath(const Target& target) {
  std::string path = "C:\\inetpub\\wwwroot" + target.pathInfo;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace vlhost
