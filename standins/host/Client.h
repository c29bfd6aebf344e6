// The far end of one request: a socket in vlhost, memory in tests.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "host/Outcome.h"

namespace vlhost {

// A file, or the bytes of an asynchronous write, on its way to a client.
class Transmission {
 public:
  virtual ~Transmission() = default;

  // The next piece, valid until the next call. Empty at the end.
  virtual std::string_view Next() = 0;

  // Runs the extension's completion routine, which may call the client again.
  virtual void Complete(bool delivered) = 0;
};

// The calls come from any thread, but one after another; a transmission counts until Complete.
class Client {
 public:
  virtual ~Client() = default;

  // The body after its preloaded part, as a BodySource gives it. Blocks.
  virtual std::optional<size_t> Read(char* buffer, size_t count) = 0;

  // The head and the first bytes of the body, which may wait for whatever is sent next. Comes at
  // most once, before any other output. Never blocks.
  virtual void Begin(const Response& response, std::string_view body) = 0;

  // Blocks. False when the client has gone.
  virtual bool Write(std::string_view bytes) = 0;

  // Sends the pieces and then calls Complete, once, and never from within this call.
  virtual void Transmit(std::shared_ptr<Transmission> transmission) = 0;

  // The last call. Never blocks.
  virtual void Finish(Outcome outcome) = 0;
};

}  // namespace vlhost
