/*
 * Runs the two ends of a shared-memory port. The server thread tries to open its end, publishes
 * the outcome under a lock for whoever waits, and then loops until a flag stops it: waiting bytes
 * become whole blocks, each block a text, and each text that is not empty a call of the mail
 * handler. Opening, serving and disconnecting all happen on that one thread. The client keeps a
 * connection only once it is complete, and sends one block over it.
 */
#include "services/vlxpUtilsPorts.h"

#include <mutex>
#include <span>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/bkMemConnection.h"
#include "platform/Format.h"
#include "services/vlxpUtilsBlocks.h"
#include "services/vlxpUtilsHub.h"

namespace services {

using brask::LogMethodException;
using brask::LogWarning;
using brask::TEndpointSelection;
using brask::TSharedMemConnectionStream;
using platform::Format;

namespace {

constexpr uint32_t kOpenTimeoutMS = 50;
constexpr uint32_t kReadTimeoutMS = 500;
constexpr uint32_t kPassTimeoutMS = 1800;
constexpr uint32_t kConnectTimeoutMS = 1000;

constexpr std::u16string_view kExecute = u"Execute";

// Runs one step of the server thread, and logs what it raises.
template <typename Step>
void Guarded(Step step) {
  // An exception that left the thread's function would end the process through std::terminate.
  try {
    step();
  } catch (const std::exception& error) {
    LogMethodException(u"TACEMEMServerThread", kExecute, error);
  } catch (...) {
    brask::LogError(u"TACEMEMServerThread.Execute: unknown exception");
  }
}

}  // namespace

TACEMEMServerThread::TACEMEMServerThread(int32_t port, Handler onNewMail, std::u16string_view name,
                                         Handler onPassEnd)
    : fPort(port),
      fOnNewMail(std::move(onNewMail)),
      fOnPassEnd(std::move(onPassEnd)),
      fNameForDebugging(name) {
  // A failure here still leaves an object that can be started: Open treats a null fConn like a
  // busy port, so WaitUntilOpen gets its answer.
  try {
    fConn = std::make_unique<TSharedMemConnectionStream>(PortConnectionName(port));
    fConn->SetTimeout(kReadTimeoutMS);
  } catch (const std::exception& error) {
    LogMethodException({}, u"Create", error);
  }
}

TACEMEMServerThread::~TACEMEMServerThread() {
  Terminate();
  if (fThread.joinable()) fThread.join();
}

void TACEMEMServerThread::DoStart() {
  if (!fSuspended) return;
  // Undoes a DoStop that came before the start. Terminate is not undone: the thread then runs only
  // to report that it has no port.
  fKeepExecuting = true;
  fThread = std::thread(&TACEMEMServerThread::Execute, this);
  fSuspended = false;
}

void TACEMEMServerThread::DoStop() { fKeepExecuting = false; }

void TACEMEMServerThread::Terminate() {
  // The flag goes first, so that a wait ended by the event finds it set.
  fTerminated = true;
  if (fConn) fConn->TerminateSetEvent();
}

bool TACEMEMServerThread::WaitUntilOpen() const {
  std::unique_lock lock(fOpeningLock);
  fOpeningKnown.wait(lock, [this] { return fOpened.has_value(); });
  return *fOpened;
}

void TACEMEMServerThread::Execute() {
  bool opened = false;
  // A stop that comes first skips Open, so the answer is false without ProblemHouston.
  Guarded([&] { opened = KeepExecuting() && Open(); });
  {
    // Reached after an exception too, or WaitUntilOpen would block for good.
    const std::lock_guard lock(fOpeningLock);
    fOpened = opened;
    fOpeningKnown.notify_all();
  }
  if (opened) Guarded([this] { Serve(); });
  // The server end belongs to this thread, so no other could give it up.
  if (fConn) Guarded([this] { fConn->Disconnect(); });
  // Last, so that whoever sees Finished knows the disconnect has been tried.
  fFinished = true;
}

bool TACEMEMServerThread::Open() {
  if (fConn && fConn->Connect(TEndpointSelection::epServer, kOpenTimeoutMS)) return true;
  brask::LogInfo(u"NameForDebugging", fNameForDebugging);
  brask::RollAndLogError(Format(u"Problem Houston (count = 1). conn.Active=False; Open failed; "
                                u"Server port %d could be BUSY.",
                                fPort),
                         kExecute);
  fProblemHouston = true;
  return false;
}

void TACEMEMServerThread::Serve() {
  BlockAssembler assembler;
  while (KeepExecuting()) {
    // DoStop is noticed only when this wait ends, which without data takes up to 1800 ms.
    if (fConn->WaitForData(kPassTimeoutMS)) Deliver(Receive(assembler));
    Notify(fOnPassEnd);
    if (!fTerminated) brask::RollLogFileName();
  }
}

// Takes all that waits, since only an empty segment has its room back.
std::string TACEMEMServerThread::Receive(BlockAssembler& assembler) {
  const brask::Backlog backlog = fConn->ReadBacklog();
  std::string bytes(backlog.waiting, '\0');
  bytes.resize(fConn->Read(bytes.data(), bytes.size()));
  if (bytes.empty()) return {};

  BlockAssembler::Yield yield = assembler.Add(bytes, backlog.full);
  if (yield.tornBytes > 0) {
    brask::RollAndLogError(
        Format(u"Server port %d dropped %d bytes of a torn block.", fPort, yield.tornBytes));
  }
  // The blocks are a member of a local, so without the move they would be copied.
  return std::move(yield.blocks);
}

void TACEMEMServerThread::Deliver(std::string blocks) {
  for (size_t at = 0; at < blocks.size(); at += brask::kMessageBlockSize) {
    brask::TbkCustomMemStream block(std::as_writable_bytes(std::span(blocks).subspan(at)));
    // One guard for each block, so a text that cannot be read is logged and the next block still
    // gets its turn.
    Guarded([&] {
      fMailText = block.ReadUnicodeString320();
      if (!fMailText.empty()) Notify(fOnNewMail);
    });
  }
}

void TACEMEMServerThread::Notify(const Handler& handler) {
  // An empty std::function must not be called, since it throws. After Terminate no further handler
  // starts, but after DoStop those of the present pass still do.
  if (handler && !fTerminated) Guarded([&] { handler(*this); });
}

// Defined here because the header only declares the connection's type, and unique_ptr needs the
// whole of it to delete.
TACEMEMClient::TACEMEMClient() = default;
TACEMEMClient::~TACEMEMClient() = default;

bool TACEMEMClient::Connect(int32_t port) {
  Disconnect();
  try {
    auto conn = std::make_unique<TSharedMemConnectionStream>(PortConnectionName(port));
    if (conn->Connect(TEndpointSelection::epClient, kConnectTimeoutMS) &&
        conn->WaitForConnection(kConnectTimeoutMS)) {
      // Stored only when both waits succeeded, so a non-null fClntConn means connected.
      fClntConn = std::move(conn);
    }
  } catch (const std::exception& error) {
    LogMethodException({}, u"Connect", error);
  }
  return fClntConn != nullptr;
}

bool TACEMEMClient::Disconnect() {
  fClntConn.reset();
  return true;
}

bool TACEMEMClient::SendOnce(int32_t port, std::u16string_view value) {
  const bool connected = Connect(port);
  if (!connected) LogWarning(u"SendOnce : Connect failed.");
  // Send uses fClntConn unchecked, so it must not run without a connection.
  const bool sent = connected && Send(port, value);
  // Also after a failure: while we hold the client end, nobody else can reach the port.
  Disconnect();
  if (!sent) LogWarning(Format(u"SendOnce: b %s; iSendCount=1", brask::BoolToText(connected)));
  return sent;
}

bool TACEMEMClient::Send(int32_t port, std::u16string_view value) {
  try {
    if (fClntConn->WriteUnicodeString320(value)) return true;
  } catch (const std::exception& error) {
    LogMethodException({}, u"SendOnce", error);
  }
  LogWarning(Format(u"W3218. Incomplete send of Value [%s] to Port %d.", value, port));
  return false;
}

}  // namespace services
