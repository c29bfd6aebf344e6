/*
 * Connects two processes through one block of shared memory with a segment for each end. An end
 * reads from its own segment and writes into the other's, waiting on events and moving the
 * positions under a mutex that both segments share. A connection owns an end for as long as it
 * holds that end's mutex, and the end's event tells the other side that it is taken. Connect must
 * succeed before Read or Write, which otherwise raise ENotConnected.
 */
#include "Brask/bkMemConnection.h"

#include <algorithm>

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/Format.h"

namespace brask {
namespace {

using platform::Concat;
using platform::Format;

constexpr int32_t kSegmentSize = 4096;
constexpr int32_t kHeaderSize = 8;
// 4088 bytes, the most that a segment can hold unread. The header before them stores the two
// positions.
constexpr int32_t kDataSize = kSegmentSize - kHeaderSize;

// Manual reset, because these events describe a lasting state: a wait that succeeds must not use
// it up. The code here sets and resets them itself.
TNamedEvent ManualEvent(std::u16string_view name) {
  return {name, /*manualReset=*/true, /*initialState=*/false};
}

// Both processes build the same names, such as "name.r1.event", and so share the events.
TNamedEvent TransferEvent(std::u16string_view name, char16_t kind, int number) {
  return ManualEvent(Format(u"%s.%s%d.event", name, kind, number));
}

}  // namespace

size_t TBufTransferController::Positions::GetReadAvail() const { return BufEnd - BufPtr; }

// Counts only the room behind BufEnd. Bytes already read are not reused until the segment is
// empty: with BufPtr 1000 and BufEnd 4088, 3088 can be read and none written.
size_t TBufTransferController::Positions::GetWriteAvail() const { return kDataSize - BufEnd; }

TBufTransferController::TBufTransferController(std::u16string_view name, int number,
                                               const TSharedMem& sharedMem,
                                               TNamedMutex& accessMutex)
    : fMutex(accessMutex),
      fReadAvailEvent(TransferEvent(name, u'r', number)),
      fWriteAvailEvent(TransferEvent(name, u'w', number)),
      fBuffer(sharedMem, (number - 1) * kSegmentSize, kSegmentSize) {}

// Returns fewer than `count` bytes when a wait times out. The timeout applies to each wait, so a
// transfer in several pieces can take longer in all.
size_t TBufTransferController::Read(void* buffer, size_t count, uint32_t timeoutMS) {
  size_t total = 0;
  // The wait comes before the mutex is taken, so that the writer can get in and supply the data.
  while (total < count && fReadAvailEvent.WaitFor(timeoutMS)) {
    const NamedMutexGuard guard(fMutex);
    Positions positions = LoadPositions();
    const size_t n = std::min(count - total, positions.GetReadAvail());
    SetReadPosition(positions);
    total += fBuffer.Read(static_cast<std::byte*>(buffer) + total, n);
    positions.BufPtr += static_cast<int32_t>(n);
    // Emptying the segment sets both positions back to 0 and lets the writer go on. It also covers
    // a read event without data: nothing is copied, the event is reset and the loop waits again.
    if (positions.GetReadAvail() == 0) {
      Clear();
    } else {
      StorePositions(positions);
    }
  }
  return total;
}

// Fills the segment, then waits for the reader to empty it. With a reader that keeps up, 10000
// bytes can go as 4088, 4088 and 1824. A timeout ends the loop and returns what was written so
// far.
size_t TBufTransferController::Write(const void* buffer, size_t count, uint32_t timeoutMS) {
  size_t total = 0;
  while (total < count && fWriteAvailEvent.WaitFor(timeoutMS)) {
    const NamedMutexGuard guard(fMutex);
    Positions positions = LoadPositions();
    // Noted before BufEnd moves. If unread bytes were there, the read event is already set.
    const bool wasEmpty = positions.GetReadAvail() == 0;
    const size_t n = std::min(count - total, positions.GetWriteAvail());
    SetWritePosition(positions);
    total += fBuffer.Write(static_cast<const std::byte*>(buffer) + total, n);
    positions.BufEnd += static_cast<int32_t>(n);
    // The order keeps the port alive if we are killed here: an event without data costs the reader
    // one look, but data without the event would never be read.
    if (wasEmpty) fReadAvailEvent.SetEvent();
    StorePositions(positions);
    // Holds the next write back until the reader has taken everything.
    if (positions.GetWriteAvail() == 0) fWriteAvailEvent.ResetEvent();
  }
  return total;
}

bool TBufTransferController::DataAvalable() {
  const NamedMutexGuard guard(fMutex);
  if (LoadPositions().GetReadAvail() > 0) return true;
  // A read event that was left set would wake the reader again and again.
  Clear();
  return false;
}

Backlog TBufTransferController::GetBacklog() {
  const NamedMutexGuard guard(fMutex);
  const Positions positions = LoadPositions();
  // `full` can be true while `waiting` is small, since space at the front counts only once the
  // segment is empty.
  return {.waiting = positions.GetReadAvail(), .full = positions.GetWriteAvail() == 0};
}

// The caller holds the access mutex. Unread bytes are given up.
void TBufTransferController::Clear() {
  StorePositions({});
  SignalEmpty();
}

void TBufTransferController::SignalEmpty() {
  // The read event goes last: while it is set, the next reader finishes what a killed one began.
  fWriteAvailEvent.SetEvent();
  fReadAvailEvent.ResetEvent();
}

TBufTransferController::Positions TBufTransferController::LoadPositions() {
  static_assert(sizeof(Positions) == kHeaderSize);
  Positions positions;
  fBuffer.SetPosition(0);
  fBuffer.Read(&positions, sizeof positions);
  const auto [bufPtr, bufEnd] = positions;
  // The header comes from shared memory, so it is checked before it is used as an offset or a
  // length. With BufPtr 5 and BufEnd 3, the difference of -2 would become a huge size_t. Positions
  // that fail the check empty the segment, and the port goes on without the lost bytes.
  if (0 <= bufPtr && bufPtr <= bufEnd && bufEnd <= kDataSize) return positions;

  LogError(Format(u"Segment of %s cleared: BufPtr %d, BufEnd %d", fReadAvailEvent.ObjName(), bufPtr,
                  bufEnd));
  Clear();
  return {};
}

void TBufTransferController::StorePositions(Positions positions) {
  fBuffer.SetPosition(0);
  fBuffer.Write(&positions, sizeof positions);
}

void TBufTransferController::SetReadPosition(Positions positions) {
  fBuffer.SetPosition(kHeaderSize + positions.BufPtr);
}

void TBufTransferController::SetWritePosition(Positions positions) {
  fBuffer.SetPosition(kHeaderSize + positions.BufEnd);
}

TSharedMemConnectionStream::SharedObjects::SharedObjects(std::u16string_view name,
                                                         const SharedMemInitGuard& /*lock*/)
    : sharedMem(Concat(name, u".shm"), 2 * kSegmentSize),
      accessMutex(Concat(name, u".a.mutex")),
      server{TNamedMutex(Concat(name, u".s.mutex")), ManualEvent(Concat(name, u".s.event")),
             TBufTransferController(name, 1, sharedMem, accessMutex)},
      client{TNamedMutex(Concat(name, u".c.mutex")), ManualEvent(Concat(name, u".c.event")),
             TBufTransferController(name, 2, sharedMem, accessMutex)} {
  // Only the creator does this, because the segments may hold data by the time another process
  // joins. The events start unset, so without it the first write would wait in vain.
  if (!sharedMem.Creator()) return;
  server.reader.SignalEmpty();
  client.reader.SignalEmpty();
}

TSharedMemConnectionStream::TSharedMemConnectionStream(std::u16string_view name)
    : fTerminateEvent(ManualEvent({})), fObjects(name, SharedMemInitGuard()) {}

TSharedMemConnectionStream::TSharedMemConnectionStream(std::u16string_view name,
                                                       TEndpointSelection endpoint,
                                                       uint32_t timeoutMS)
    : TSharedMemConnectionStream(name, /*connect=*/true, endpoint, timeoutMS) {}

TSharedMemConnectionStream::TSharedMemConnectionStream(std::u16string_view name, bool connect,
                                                       TEndpointSelection endpoint,
                                                       uint32_t timeoutMS)
    : TSharedMemConnectionStream(name) {
  // Set before Connect, which falls back on it. If the exception below is thrown, the destructor
  // still runs, because the delegated constructor has finished.
  fTimeout = timeoutMS;
  if (connect && !Connect(endpoint)) throw EConnectionBusy(u"ConnectionBusy; DebugPoint 12");
}

TSharedMemConnectionStream::~TSharedMemConnectionStream() { Disconnect(); }

bool TSharedMemConnectionStream::Connect(TEndpointSelection endpoint,
                                         std::optional<uint32_t> timeoutMS) {
  // Gives up the present end first, so that the object never owns two.
  Disconnect();
  const uint32_t timeout = timeoutMS.value_or(fTimeout);
  switch (endpoint) {
    case TEndpointSelection::epServer: return TakeEnd(fObjects.server, timeout);
    case TEndpointSelection::epClient: return TakeEnd(fObjects.client, timeout);
    case TEndpointSelection::epAuto:
      // Tries the server's end first. Each attempt may use the full timeout, so a failure can take
      // twice as long.
      return TakeEnd(fObjects.server, timeout) || TakeEnd(fObjects.client, timeout);
  }
  LogProgrammerError(u"Invalid EndpointSelection");
  return false;
}

void TSharedMemConnectionStream::Disconnect() {
  if (fEnd == nullptr) return;
  // Reset while the mutex is still held. After the release, a new owner could have set the event
  // already, and this would wipe out its signal.
  fEnd->event.ResetEvent();
  fEnd->mutex.Release();
  fEnd = nullptr;
}

bool TSharedMemConnectionStream::WaitForConnection(std::optional<uint32_t> timeoutMS) {
  return SharedMemActive() && WaitUnlessTerminated(OtherEnd().event, timeoutMS);
}

bool TSharedMemConnectionStream::WaitForData(std::optional<uint32_t> timeoutMS) {
  // The read event can be set without data, so the positions have the last word. DataAvalable also
  // resets such an event.
  return SharedMemActive() && WaitUnlessTerminated(fEnd->reader.ReadAvailEvent(), timeoutMS) &&
         fEnd->reader.DataAvalable();
}

size_t TSharedMemConnectionStream::Read(void* buffer, size_t count) {
  return OwnEnd().reader.Read(buffer, count, fTimeout);
}

size_t TSharedMemConnectionStream::Write(const void* buffer, size_t count) {
  try {
    // `reader` controls the segment that its end reads from, so writing goes through the other
    // end's.
    return OtherEnd().reader.Write(buffer, count, fTimeout);
  } catch (const std::exception& error) {
    LogMethodException({}, u"Write", error);
    throw;
  }
}

Backlog TSharedMemConnectionStream::ReadBacklog() { return OwnEnd().reader.GetBacklog(); }

bool TSharedMemConnectionStream::TakeEnd(End& end, uint32_t timeoutMS) {
  if (!end.mutex.WaitFor(timeoutMS)) return false;
  // Reached with the mutex held, which Disconnect gives back. The event is set only then, so the
  // other side is not told of an end that was not obtained.
  fEnd = &end;
  end.event.SetEvent();
  return true;
}

TSharedMemConnectionStream::End& TSharedMemConnectionStream::OwnEnd() {
  if (fEnd == nullptr) throw ENotConnected(u"NotConnected");
  return *fEnd;
}

TSharedMemConnectionStream::End& TSharedMemConnectionStream::OtherEnd() {
  return &OwnEnd() == &fObjects.server ? fObjects.client : fObjects.server;
}

bool TSharedMemConnectionStream::WaitUnlessTerminated(TNamedEvent& event,
                                                      std::optional<uint32_t> timeoutMS) {
  // The terminate event stands first, so that it wins when both are set.
  TNamedWaitObject* const objects[] = {&fTerminateEvent, &event};
  // Index 1 is `event`. Termination, at index 0, and every other result count as false.
  return TNamedWaitObject::WaitAny(objects, timeoutMS.value_or(fTimeout)) == 1;
}

}  // namespace brask
