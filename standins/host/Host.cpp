/*
 * Drives the extension from memory instead of a network. Submit pairs the request with a
 * MemoryClient and posts it to a worker, which preloads part of the body and calls Serve; when the
 * client gets the outcome, the future that Submit returned becomes ready. Response data sent as a
 * transmission goes through StartTransmission, where the request's Completion decides on which
 * thread and when it runs.
 */
#include "host/Host.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "platform/Error.h"

namespace vlhost {
namespace {

// Makes the request tell of its body as one from the network does.
void AnnounceBody(Request& request) {
  const auto announce = [&request](const char* name, std::string value) {
    if (!FindHeader(request.headers, name)) request.headers.push_back({name, std::move(value)});
  };
  if (request.chunked) return announce("Transfer-Encoding", "chunked");
  // A body of 5 bytes without a stated length is announced as 5; a stated length of 10 stands, and
  // the client then claims more than the body holds.
  if (!request.contentLength && !request.body.empty()) request.contentLength = request.body.size();
  if (request.contentLength) announce("Content-Length", std::to_string(*request.contentLength));
}

// Whether this thread runs a completion that its caller waits for.
thread_local bool tCompleting = false;

}  // namespace

class Host::MemoryClient final : public Client {
 public:
  // Takes the body and the functions out of `request`.
  MemoryClient(Host& host, Request& request)
      : fHost(host),
        fCompletion(request.completion),
        fUnread(request.chunked ? UINT64_MAX : request.contentLength.value_or(0)),
        fBody(std::move(request.body)),
        fSource(std::move(request.bodySource)),
        fSink(std::move(request.bodySink)) {}

  std::future<Outcome> Future() { return fPromise.get_future(); }

  // Loops because a source may give less than asked for. A failure counts as 0 bytes and zeroes
  // fUnread, which ends the loop; fBroken makes the next Read report it.
  std::string Preload(size_t limit) {
    std::string bytes(std::min<uint64_t>(limit, fUnread), '\0');
    size_t filled = 0;
    while (filled < bytes.size() && fUnread > 0) {
      filled += Read(bytes.data() + filled, bytes.size() - filled).value_or(0);
    }
    bytes.resize(filled);
    return bytes;
  }

  std::optional<size_t> Read(char* buffer, size_t count) override {
    if (fUnread > 0) {
      const auto got = Draw(buffer, std::min<uint64_t>(count, fUnread));
      fBroken = !got;
      // With 10 bytes claimed, 4 in fBody and no source, the first read of 8 gives 4 and leaves 6;
      // the next gets 0, which ends the body early.
      fUnread = got.value_or(0) == 0 ? 0 : fUnread - *got;
      return got;
    }
    return fBroken ? std::nullopt : std::optional<size_t>(0);
  }

  void Begin(const Response& /*response*/, std::string_view body) override { Write(body); }

  bool Write(std::string_view bytes) override {
    if (!fSink) {
      fReceived += bytes;
    } else if (!fGone && !bytes.empty()) {
      fGone = !fSink(bytes);
    }
    return !fGone;
  }

  void Transmit(std::shared_ptr<Transmission> transmission) override {
    fHost.StartTransmission(fCompletion, [this, transmission = std::move(transmission)] {
      std::string_view piece = transmission->Next();
      while (!piece.empty() && Write(piece)) piece = transmission->Next();
      // The last use of this client, which the task holds by a bare pointer: completing may let
      // the request end.
      transmission->Complete(!fGone);
    });
  }

  void Finish(Outcome outcome) override {
    outcome.body = std::move(fReceived);
    fPromise.set_value(std::move(outcome));
  }

 private:
  std::optional<size_t> Draw(char* buffer, size_t count) {
    if (fPosition == fBody.size()) return fSource ? fSource(buffer, count) : 0;
    const size_t copied = fBody.copy(buffer, count, fPosition);
    fPosition += copied;
    return copied;
  }

  Host& fHost;
  const Completion fCompletion;
  uint64_t fUnread;  // of what the client claimed; 0 once its body has ended
  const std::string fBody;
  size_t fPosition = 0;
  const BodySource fSource;
  bool fBroken = false;
  const BodySink fSink;
  bool fGone = false;
  std::string fReceived;
  std::promise<Outcome> fPromise;
};

// The count is shared because copies of a std::function copy the closure. `reads` runs for the
// piece that takes the total past kClientOwes and for each later one, so it must bear repeated
// calls.
BodySink ReadingNothingUntil(std::function<void()> reads) {
  return [reads = std::move(reads), owed = std::make_shared<size_t>(0)](std::string_view piece) {
    *owed += piece.size();
    if (*owed > kClientOwes) reads();
    return true;
  };
}

Outcome Await(std::future<Outcome> outcome) {
  if (outcome.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    throw platform::Exception(u"The request has not ended within a minute.");
  }
  return outcome.get();
}

Host::Host(std::u16string_view libraryFile, int workers)
    : Extension(libraryFile), fWorkers(workers) {}

Host::Host(const EntryPoints& entryPoints, int workers)
    : Extension(entryPoints), fWorkers(workers) {}

std::future<Outcome> Host::Submit(Request request) {
  // Must come before the client is made, which takes its fUnread from the length set here and
  // moves the body away.
  AnnounceBody(request);
  auto client = std::make_shared<MemoryClient>(*this, request);
  std::future<Outcome> outcome = client->Future();
  fWorkers.Post([this, request = std::move(request), client = std::move(client)]() mutable {
    request.body = client->Preload(request.preload);
    Serve(std::move(request), std::move(client));
  });
  return outcome;
}

Outcome Host::Ask(Request request) { return Await(Submit(std::move(request))); }

void Host::StartTransmission(Completion completion, std::function<void()> run) {
  if (completion == Completion::BeforeReturn) {
    // A completion routine that starts the next write waits for it on its own thread, so that a
    // long chain of them holds no more than one.
    if (tCompleting) return run();
    const auto task = std::make_shared<std::packaged_task<void()>>(std::move(run));
    const std::future<void> completed = task->get_future();
    fCompletions.Post([task] {
      tCompleting = true;
      (*task)();
      tCompleting = false;
    });
    completed.wait();
    return;
  }
  if (completion == Completion::Held) {
    const std::lock_guard hold(fLock);
    // Checked under the lock that Stop sets it under: a run is either held in time for the last
    // release or posted at once, never stranded.
    if (!fStopping) return fHeld.push_back(std::move(run));
  }
  fCompletions.Post(std::move(run));
}

size_t Host::HeldTransmissions() {
  const std::lock_guard hold(fLock);
  return fHeld.size();
}

void Host::ReleaseTransmissions() {
  std::unique_lock lock(fLock);
  std::vector<std::function<void()>> held = std::exchange(fHeld, {});
  lock.unlock();
  for (auto& run : held) fCompletions.Post(std::move(run));
}

// Transmissions must keep running while the workers finish and TerminateExtension waits, so their
// pool is joined last. ~Extension would terminate too late, after both pools are gone.
void Host::Stop() {
  {
    const std::lock_guard hold(fLock);
    fStopping = true;
  }
  ReleaseTransmissions();
  fWorkers.Join();
  Terminate();
  fCompletions.Join();
}

}  // namespace vlhost
