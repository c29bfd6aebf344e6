// The two ends of a port, as the stand-ins use them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Brask/bkMemConnection.h"
#include "services/vlxpUtilsPorts.h"

namespace standin {

// The bytes of the message block for a text; none for an empty text. Raises when it is too long.
std::string BlockOf(std::u16string_view text);

// A running thread that hands on each text of the port. Raises when the port is taken.
std::unique_ptr<services::TACEMEMServerThread> Serve(
    int32_t port, std::function<void(const std::u16string&)> onText);

// Keeps the port's objects open, which are costly to find, but holds its client end only while it
// sends. One thread at a time uses it.
class PortSender {
 public:
  // Raises EOSError.
  explicit PortSender(int32_t port);

  // False at once when no server is connected. A killed server seems connected still, so while the
  // port is full it asks `serverRuns`, and waits as long as that holds, up to some seconds.
  bool Send(std::string_view bytes, const std::function<bool()>& serverRuns);

 private:
  brask::TSharedMemConnectionStream fConnection;
};

}  // namespace standin
