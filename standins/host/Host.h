// The strict ISAPI host, for tests, fuzzers and benchmarks to drive without a network.
//
//   vlhost::Host host(libraryFile);
//   const vlhost::Outcome outcome = host.Ask({.target = "?demo:hello"});
//   EXPECT_EQ(outcome.status, 200);
//
// A test need not look for breaches: one that it has not taken aborts it when the host goes.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <vector>

#include "host/Extension.h"
#include "host/Outcome.h"
#include "host/Request.h"
#include "host/ThreadPool.h"

namespace vlhost {

// The outcome, once its request has ended. Raises platform::Exception after a minute without one.
Outcome Await(std::future<Outcome> outcome);

// Safe on any thread, but for Stop.
class Host : public Extension {
 public:
  static constexpr int kDefaultWorkers = 8;

  // Raise as Extension does. With no workers, Submit calls the extension on the caller's thread.
  explicit Host(std::u16string_view libraryFile, int workers = kDefaultWorkers);
  explicit Host(const EntryPoints& entryPoints, int workers = kDefaultWorkers);
  ~Host() { Stop(); }

  // The future is ready when HttpExtensionProc has returned and the request has ended. It may be
  // dropped. The request's source and sink run on the threads of the host and of the extension.
  std::future<Outcome> Submit(Request request);
  Outcome Ask(Request request);

  // The transmissions of Completion::Held that wait; releasing lets those go on.
  size_t HeldTransmissions();
  void ReleaseTransmissions();

  // Releases all transmissions, lets the submitted calls return, terminates the extension and joins
  // the threads. Afterwards every request has ended and every breach can be taken.
  void Stop();

 private:
  class MemoryClient;

  void StartTransmission(Completion completion, std::function<void()> run);

  static constexpr int kCompletionThreads = 4;

  std::mutex fLock;
  std::vector<std::function<void()>> fHeld;
  bool fStopping = false;
  ThreadPool fCompletions{kCompletionThreads};
  ThreadPool fWorkers;
};

}  // namespace vlhost
