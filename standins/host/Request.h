// A request for the extension, and how its client and the server behave while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Isapi.h"

namespace vlhost {

// Where the extension answers.
inline constexpr std::string_view kScriptName = "/vlrunner.dll";

// The most body bytes that IIS reads before it calls the extension.
inline constexpr size_t kPreloadLimit = 49152;

struct Header {
  std::string name;
  std::string value;

  bool operator==(const Header&) const = default;
};

// The value of the first header with this name, in any letter case.
std::optional<std::string> FindHeader(const std::vector<Header>& headers, std::string_view name);

enum class Callback {
  GetServerVariable,
  ReadClient,
  WriteClient,
  SendResponseHeaderEx,
  TransmitFile,
  SendUrlRedirectResp,
  SendCustomError,
  IoCompletion,
  DoneWithSession,  // ends the request all the same
};

// Makes a callback do nothing and return FALSE.
struct Failure {
  Callback callback;
  uint32_t error = platform::isapi::kErrorInvalidParameter;
  int after = 0;  // so many calls succeed first
};

// When a file transmission or an asynchronous write runs and completes. It always does so on a
// thread of the host.
enum class Completion {
  Soon,          // racing the return of the call that started it
  BeforeReturn,  // that call returns only after the completion routine has
  Held,          // its bytes wait for Host::ReleaseTransmissions
};

// Puts up to `count` bytes of a body into `buffer` and tells how many: 0 at the end, nothing when
// the connection has broken. It may block, to play a client that stalls.
using BodySource = std::function<std::optional<size_t>(char* buffer, size_t count)>;

// Takes the next piece of a response's body. False plays a client that has gone.
using BodySink = std::function<bool(std::string_view piece)>;

// About what IIS lets a client owe before a synchronous write waits for it.
inline constexpr size_t kClientOwes = 65536;

// Plays a client that reads nothing until `reads` returns: its connection takes kClientOwes bytes,
// and the next piece waits. Then it takes everything.
BodySink ReadingNothingUntil(std::function<void()> reads);

struct Request {
  std::string method = "GET";
  // As on the wire: "/vlrunner.dll/path/info?query". The script name may be left out: "?demo".
  std::string target;
  // Content-Length or Transfer-Encoding is added for a body. Without Host, SERVER_NAME is
  // "localhost".
  std::vector<Header> headers;

  std::string body;
  BodySource bodySource;                  // what follows `body`
  std::optional<uint64_t> contentLength;  // what the client claims; by default the size of `body`
  bool chunked = false;                   // the client claims no length
  size_t preload = kPreloadLimit;

  std::string remoteAddress = "127.0.0.1";
  uint16_t serverPort = 80;
  bool https = false;
  std::map<std::string, std::string> variables;  // further server variables; these hold over ours

  std::vector<Failure> failures;
  Completion completion = Completion::Soon;
  BodySink bodySink;  // in place of Outcome::body
};

}  // namespace vlhost
