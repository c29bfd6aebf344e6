#include <winsock2.h>

#include <algorithm>
#include <climits>

#include "platform/Backend.h"

namespace platform {
namespace {

// Each socket holds one use of Winsock, so that none is left when the last socket is gone.
SOCKET OpenSocket() {
  WSADATA version;
  if (WSAStartup(MAKEWORD(2, 2), &version) != 0) return INVALID_SOCKET;
  const SOCKET connection = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (connection == INVALID_SOCKET) WSACleanup();
  return connection;
}

void CloseSocket(SOCKET connection) {
  closesocket(connection);
  WSACleanup();
}

SOCKET StartConnecting(uint16_t port) {
  const SOCKET connection = OpenSocket();
  if (connection == INVALID_SOCKET) return connection;
  sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  u_long neverBlock = 1;
  if (ioctlsocket(connection, FIONBIO, &neverBlock) == 0 &&
      (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
       WSAGetLastError() == WSAEWOULDBLOCK)) {
    return connection;
  }
  CloseSocket(connection);
  return INVALID_SOCKET;
}

}  // namespace

LoopbackSocket::LoopbackSocket(uint16_t port)
    : fHandle(static_cast<intptr_t>(StartConnecting(port))) {}

LoopbackSocket::~LoopbackSocket() {
  if (fHandle != kNoHandle) CloseSocket(fHandle);
}

std::optional<size_t> LoopbackSocket::Send(std::string_view bytes) {
  if (fHandle == kNoHandle) return std::nullopt;
  const auto connection = static_cast<SOCKET>(fHandle);

  // To `send`, a connection that is still being made looks the same as one that was refused.
  fd_set writable = {1, {connection}};
  fd_set refused = writable;
  timeval noWait{};
  if (select(0, nullptr, &writable, &refused, &noWait) == SOCKET_ERROR || refused.fd_count > 0) {
    return std::nullopt;
  }
  if (writable.fd_count == 0) return 0;

  const int size = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
  const int sent = send(connection, bytes.data(), size, 0);
  if (sent != SOCKET_ERROR) return sent;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  return std::nullopt;
}

}  // namespace platform
