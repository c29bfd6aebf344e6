// What became of a request, and the ways in which an extension can break the ISAPI contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Request.h"
#include "platform/Isapi.h"

namespace vlhost {

enum class Fault {
  EndedTwice,           // HSE_REQ_DONE_WITH_SESSION, and a final status too
  EndedTooEarly,        // while an operation was outstanding
  NeverEnded,           // still pending when TerminateExtension had returned
  UsedAfterEnd,         // any callback, a second HSE_REQ_DONE_WITH_SESSION included
  SecondResponse,       // more was sent after a complete response, or a second head
  OverlappingCalls,     // a read or write began while another was outstanding
  NoCompletionRoutine,  // for an asynchronous operation
  BadArgument,          // a null pointer, an unknown request, a file that cannot be read
  UnknownStatus,        // returned by HttpExtensionProc
  EscapedException,
};

struct Breach {
  Fault fault;
  std::string request;  // its method and target, or its number once it is gone

  bool operator==(Fault other) const { return fault == other; }
};

// Told of each breach at once, on the thread that caused it. It must not call the host.
using BreachObserver = std::function<void(const Breach&)>;

// One line of plain words, without a line end.
std::string Describe(const Breach& breach);
std::ostream& operator<<(std::ostream& out, const Breach& breach);

// How the response was sent.
enum class Delivery {
  None,          // the request ended without one
  Written,       // HSE_REQ_SEND_RESPONSE_HEADER_EX, then any WriteClient calls
  BodyOnly,      // no head at all; the client gets "200 OK" without headers
  TransmitFile,  // with HSE_IO_SEND_HEADERS
  Redirect,
  CustomError,
  ServerError,  // the host's own plain 500, for HSE_STATUS_ERROR
};

struct Response {
  Delivery delivery = Delivery::None;

  // As the client gets them. A status text that does not begin with a status gives 500, and a line
  // of the head that is no header is left out.
  int status = 0;
  std::string reason;
  std::vector<Header> headers;

  // As the extension gave them. The head of a redirect is its URL.
  std::string rawStatus;
  std::string rawHead;
  uint16_t subError = 0;  // of a custom error
  bool keepConnection = true;

  std::optional<std::string> HeaderValue(std::string_view name) const {
    return FindHeader(headers, name);
  }
};

struct Outcome : Response {
  std::string body;            // as the client got it: empty for HEAD
  uint64_t bytesWritten = 0;   // of body that the extension sent, for HEAD too
  size_t writeCalls = 0;       // of WriteClient
  size_t largestWrite = 0;     // among them
  size_t transmissions = 0;    // of files, by HSE_REQ_TRANSMIT_FILE
  uint64_t bodyBytesRead = 0;  // of the request: preloaded, and through ReadClient

  platform::isapi::HseStatus returned{};  // by HttpExtensionProc
  std::vector<Breach> breaches;           // up to the end; later ones reach only the host
};

}  // namespace vlhost
