// The two ends of a port, over which texts of at most 159 characters travel, each in one block.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Waits.h"

namespace brask {
class TSharedMemConnectionStream;
}

namespace services {

class BlockAssembler;

// A thread that holds the server end of a port and hands on each text that arrives. It outlasts
// torn blocks and failing handlers; it ends by itself only when it cannot have the port.
//
// One thread at a time starts, names and destroys it, and never the thread itself. DoStop,
// Terminate and the other properties are safe on any thread.
class TACEMEMServerThread {
 public:
  // Runs on the thread. An exception from it is logged.
  using Handler = std::function<void(TACEMEMServerThread& sender)>;

  // Creates the port's kernel objects, so that it can receive from now on, but starts nothing.
  // `onNewMail` runs for each text that is not empty. `onPassEnd` runs after every pass, whether or
  // not that brought texts, so at least about every 1800 ms. Either may be empty.
  TACEMEMServerThread(int32_t port, Handler onNewMail, std::u16string_view name,
                      Handler onPassEnd = {});
  TACEMEMServerThread(const TACEMEMServerThread&) = delete;
  TACEMEMServerThread& operator=(const TACEMEMServerThread&) = delete;

  // Ends the thread and waits for it, which takes as long as a handler that is running.
  ~TACEMEMServerThread();

  // A thread is started only once.
  void DoStart();
  // After DoStart: waits the few milliseconds until it has the port, or knows that it cannot.
  bool WaitUntilOpen() const;
  // Asks it to give up the port and end: after the present wait, or at once.
  void DoStop();
  void Terminate();

  int32_t Port() const { return fPort; }
  bool Suspended() const { return fSuspended; }            // not yet started
  bool Finished() const { return fFinished; }              // ended, and the port is free
  bool ProblemHouston() const { return fProblemHouston; }  // the port could not be opened

  // For the handlers only: the last text received.
  const std::u16string& MailText() const { return fMailText; }

  // A label for log lines. Set it before DoStart.
  const std::u16string& NameForDebugging() const { return fNameForDebugging; }
  void SetNameForDebugging(std::u16string_view name) { fNameForDebugging = name; }

 private:
  void Execute();
  bool Open();
  void Serve();
  std::string Receive(BlockAssembler& assembler);
  void Deliver(std::string blocks);
  void Notify(const Handler& handler);
  bool KeepExecuting() const { return fKeepExecuting && !fTerminated; }

  const int32_t fPort;
  const Handler fOnNewMail;
  const Handler fOnPassEnd;
  std::u16string fNameForDebugging;
  std::u16string fMailText;
  std::unique_ptr<brask::TSharedMemConnectionStream> fConn;  // null when it could not be created
  std::atomic<bool> fSuspended = true;
  std::atomic<bool> fKeepExecuting = true;
  std::atomic<bool> fTerminated = false;
  std::atomic<bool> fProblemHouston = false;
  std::atomic<bool> fFinished = false;
  // Whether the thread has the port, once it knows. Waited for on the server's threads.
  mutable platform::Lock fOpeningLock;
  mutable platform::Condition fOpeningKnown;
  std::optional<bool> fOpened;
  std::thread fThread;
};

// Sends texts to the server end of a port. Nothing raises: a failure gives false. One thread at a
// time uses it, and the thread that connects must disconnect.
class TACEMEMClient {
 public:
  TACEMEMClient();
  ~TACEMEMClient();

  // Waits up to a second for the client end, and as long for a server.
  bool Connect(int32_t port);
  bool Disconnect();

  // Connects, sends `value` as one block and disconnects, whatever the outcome. Logs a failure.
  bool SendOnce(int32_t port, std::u16string_view value);

 private:
  bool Send(int32_t port, std::u16string_view value);

  std::unique_ptr<brask::TSharedMemConnectionStream> fClntConn;
};

}  // namespace services
