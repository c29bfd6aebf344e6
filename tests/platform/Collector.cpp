/*
 * Gathers what a TCP peer sends, one connection at a time and without blocking. Acceptor and
 * socket are non-blocking, so Received accepts if need be, reads what is there and stops at the
 * first error. Ended reports only what the latest Received met.
 */
#include "Collector.h"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace test {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Collector::State {
  // Declared first, so that it is destroyed after the acceptor and the socket that use it.
  asio::io_context context;
  tcp::acceptor acceptor{context, tcp::v4()};
  tcp::socket connection{context};
  std::string received;
  bool ended = false;
};

Collector::Collector() : fState(std::make_unique<State>()) {
  fState->acceptor.bind({asio::ip::address_v4::loopback(), 0});
  fState->acceptor.non_blocking(true);
}

Collector::~Collector() = default;

uint16_t Collector::Port() const { return fState->acceptor.local_endpoint().port(); }

void Collector::Listen() { fState->acceptor.listen(); }

const std::string& Collector::Received() {
  boost::system::error_code error;
  if (!fState->connection.is_open()) {
    fState->acceptor.accept(fState->connection, error);
    if (!error) fState->connection.non_blocking(true);
  }
  std::array<char, 65536> chunk;
  // A failed accept leaves `error` set and skips the loop. Having no data for now ends it too,
  // which is why only eof counts as the end.
  while (!error) {
    fState->received.append(chunk.data(), fState->connection.read_some(asio::buffer(chunk), error));
  }
  fState->ended = error == asio::error::eof;
  return fState->received;
}

bool Collector::Ended() const { return fState->ended; }

void Collector::HangUp() {
  fState->connection.close();
  fState->received.clear();
}

}  // namespace test
