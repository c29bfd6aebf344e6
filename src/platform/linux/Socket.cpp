/*
 * Opens a non-blocking TCP connection to a port of this machine and sends bytes over it without
 * waiting.
 */
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/Backend.h"
#include "platform/linux/Descriptor.h"

namespace platform {
namespace {

Descriptor StartConnecting(uint16_t port) {
  Descriptor connection(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!connection) return connection;
  const sockaddr_in address = {
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  // A non-blocking connect usually reports EINPROGRESS and goes on in the background.
  if (connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    return Descriptor();
  }
  return connection;
}

}  // namespace

LoopbackSocket::LoopbackSocket(uint16_t port) : fHandle(StartConnecting(port).Release()) {}

LoopbackSocket::~LoopbackSocket() {
  if (fHandle != kNoHandle) close(static_cast<int>(fHandle));
}

std::optional<size_t> LoopbackSocket::Send(std::string_view bytes) {
  if (fHandle == kNoHandle) return std::nullopt;
  // May take fewer bytes than given. Without MSG_NOSIGNAL, a closed connection would raise
  // SIGPIPE, which ends the process by default.
  const ssize_t sent = send(static_cast<int>(fHandle), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (sent >= 0) return sent;
  // Nothing was sent, perhaps because the connection is still being made, but a later try may
  // succeed.
  if (errno == EAGAIN || errno == EINTR) return 0;
  return std::nullopt;
}

}  // namespace platform
