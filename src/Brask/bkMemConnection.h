// A duplex connection between two processes over named shared memory, like a local socket.
//
// The mapping "<name>.shm" has two segments of 4096 bytes: the server reads the first and the
// client the second. Each is a 32-bit read position, a 32-bit write position and 4088 bytes of
// data. It is not circular: room comes back only when the reader has taken everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Brask/bkStreams.h"
#include "Brask/bkSyncObjs.h"
#include "platform/Error.h"

namespace brask {

struct ENotConnected : platform::Exception {
  using Exception::Exception;
};

struct EConnectionBusy : platform::Exception {
  using Exception::Exception;
};

// epAuto takes the server end, or else the client end.
enum class TEndpointSelection { epAuto = 0, epServer = 1, epClient = 2 };

// A segment at one moment.
struct Backlog {
  size_t waiting = 0;  // bytes that can be read
  bool full = false;   // nothing more can be written until all of them are read

  bool operator==(const Backlog&) const = default;
};

// One direction of a connection: a segment with its two events. Positions that another process has
// left outside the segment are logged, and the segment is cleared.
class TBufTransferController {
 public:
  // Segment `number`, 1 or 2, of the connection `name`. The memory and the mutex must outlive it.
  TBufTransferController(std::u16string_view name, int number, const TSharedMem& sharedMem,
                         TNamedMutex& accessMutex);

  // Both move bytes until `count` is reached or one wait for data or room has timed out.
  size_t Read(void* buffer, size_t count, uint32_t timeoutMS);
  size_t Write(const void* buffer, size_t count, uint32_t timeoutMS);

  // Each is one look under the access mutex.
  bool DataAvalable();
  Backlog GetBacklog();

  // A segment's header. Each step works on one checked copy of it.
  struct Positions {
    int32_t BufPtr = 0;
    int32_t BufEnd = 0;

    size_t GetReadAvail() const;
    size_t GetWriteAvail() const;
  };

  // For these five the caller holds the access mutex.
  Positions LoadPositions();
  void StorePositions(Positions positions);
  void SetReadPosition(Positions positions);  // of Buffer
  void SetWritePosition(Positions positions);
  void Clear();

  // Puts the events as they are for an empty segment, which that of a new mapping is.
  void SignalEmpty();

  TbkStream& Buffer() { return fBuffer; }
  TNamedMutex& Mutex() { return fMutex; }
  TNamedEvent& ReadAvailEvent() { return fReadAvailEvent; }
  TNamedEvent& WriteAvailEvent() { return fWriteAvailEvent; }

 private:
  TNamedMutex& fMutex;
  TNamedEvent fReadAvailEvent;
  TNamedEvent fWriteAvailEvent;
  TSharedMemSegmentStream fBuffer;
};

// One end of a connection. One thread at a time uses it, except for TerminateSetEvent. The end
// belongs to the thread that connected, until that thread disconnects or ends.
class TSharedMemConnectionStream final : public TbkStream {
 public:
  // Makes or opens the named objects, or raises EOSError. Not connected; the time-out is 0.
  explicit TSharedMemConnectionStream(std::u16string_view name);

  // These also set the time-out and connect, or raise EConnectionBusy; the first only if `connect`.
  TSharedMemConnectionStream(std::u16string_view name, bool connect, TEndpointSelection endpoint,
                             uint32_t timeoutMS);
  TSharedMemConnectionStream(std::u16string_view name, TEndpointSelection endpoint,
                             uint32_t timeoutMS = 0);
  ~TSharedMemConnectionStream() override;

  // For each wait of Read and Write, and for the operations below when they are given none.
  uint32_t Timeout() const { return fTimeout; }
  void SetTimeout(uint32_t timeoutMS) { fTimeout = timeoutMS; }

  // Disconnects, then takes an end. False when its holder keeps it for the whole time-out.
  bool Connect(TEndpointSelection endpoint = TEndpointSelection::epAuto,
               std::optional<uint32_t> timeoutMS = {});
  void Disconnect();

  bool SharedMemActive() const { return fEnd != nullptr; }
  bool IsServer() const { return fEnd == &fObjects.server; }
  bool IsClient() const { return fEnd == &fObjects.client; }

  // Wait for the other end to be connected, and for bytes to read. False on time-out, when this end
  // is not connected, and after TerminateSetEvent.
  bool WaitForConnection(std::optional<uint32_t> timeoutMS = {});
  bool WaitForData(std::optional<uint32_t> timeoutMS = {});
  bool DataAvalable() { return WaitForData(0); }

  // Ends those two waits, now and for good. Safe on any thread.
  void TerminateSetEvent() { fTerminateEvent.SetEvent(); }

  // These three raise ENotConnected. Read and Write move fewer bytes when a wait times out.
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  Backlog ReadBacklog();  // of the segment that this end reads

  // A connection has no position.
  int64_t Seek(int64_t /*offset*/, platform::SeekOrigin /*origin*/) override { return -1; }

 private:
  struct End {
    TNamedMutex mutex;              // owned while the end is connected
    TNamedEvent event;              // set while the end is connected
    TBufTransferController reader;  // the other end writes through it
  };

  struct SharedObjects {
    // The guard, a temporary, holds the creation lock until all the objects are made.
    SharedObjects(std::u16string_view name, const SharedMemInitGuard& lock);

    TSharedMem sharedMem;
    TNamedMutex accessMutex;
    End server;
    End client;
  };

  bool TakeEnd(End& end, uint32_t timeoutMS);
  End& OwnEnd();
  End& OtherEnd();
  bool WaitUnlessTerminated(TNamedEvent& event, std::optional<uint32_t> timeoutMS);

  TNamedEvent fTerminateEvent;
  SharedObjects fObjects;
  End* fEnd = nullptr;  // null while not connected
  uint32_t fTimeout = 0;
};

}  // namespace brask
