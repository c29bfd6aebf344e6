#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace test {

// The far end of the logger's TCP connection, on a free loopback port. No call waits.
class Collector {
 public:
  // Holds the port, but refuses connections until Listen.
  Collector();
  ~Collector();

  uint16_t Port() const;
  void Listen();

  // All that has arrived on the current connection; accepts one when there is none.
  const std::string& Received();

  // Whether Received has met the end of the connection.
  bool Ended() const;

  // Drops the connection, and what it brought.
  void HangUp();

 private:
  struct State;
  std::unique_ptr<State> fState;
};

}  // namespace test
