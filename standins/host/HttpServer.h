// HTTP/1.1 in front of an extension, on the loopback address.
#pragma once

#include <cstdint>
#include <memory>

#include "host/Extension.h"

namespace vlhost {

class HttpServer {
 public:
  // Listens; port 0 picks a free one. Raises platform::Exception when it cannot.
  explicit HttpServer(uint16_t port);
  ~HttpServer();

  uint16_t Port() const;

  // Serves until SIGINT or SIGTERM. Then it terminates the extension, gives the responses on their
  // way a moment to arrive, and returns with its threads joined.
  void Run(Extension& extension, int threads);

 private:
  class State;
  std::unique_ptr<State> fState;
};

}  // namespace vlhost
