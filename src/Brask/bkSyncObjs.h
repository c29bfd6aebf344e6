// The named kernel objects through which the framework's processes meet. Callers give the full
// name, with any "Global\" or "Local\"; an empty name makes a private object. On Windows any
// account may open them.
//
// Constructors create the object or open the one that exists, and raise EOSError. All operations
// are safe on any thread, but one thread at a time uses a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "Brask/bkStreams.h"
#include "platform/NamedObjects.h"

namespace brask {

// The time-out of a wait that names none: almost 25 days.
inline constexpr uint32_t kLongestWaitMS = 2147483647;

class TNamedHandleObject {
 public:
  virtual ~TNamedHandleObject() = default;

  const std::u16string& ObjName() const { return fName; }
  uintptr_t Handle() { return Object().Handle(); }

  // False when the object existed already.
  bool Creator() { return Object().Created(); }

 protected:
  explicit TNamedHandleObject(std::u16string_view name) : fName(name) {}

 private:
  virtual platform::KernelObject& Object() = 0;

  std::u16string fName;
};

class TNamedWaitObject : public TNamedHandleObject {
 public:
  // True when the object was signalled, or is a mutex whose owner died. Never raises.
  bool WaitFor(uint32_t timeoutMS = kLongestWaitMS) { return Object().Wait(timeoutMS); }

  // The index of the first signalled one of the first 64 objects; -1 on time-out or failure.
  static int32_t WaitAny(std::span<TNamedWaitObject* const> objects,
                         uint32_t timeoutMS = kLongestWaitMS);

 protected:
  using TNamedHandleObject::TNamedHandleObject;

 private:
  platform::Waitable& Object() override = 0;
};

class TNamedEvent final : public TNamedWaitObject {
 public:
  TNamedEvent(std::u16string_view name, bool manualReset, bool initialState);

  void SetEvent() { fEvent.Set(); }
  void ResetEvent() { fEvent.Reset(); }

 private:
  platform::Waitable& Object() override { return fEvent; }

  platform::Event fEvent;
};

// Not owned when made. It belongs to the thread that takes it, which may take it again.
class TNamedMutex final : public TNamedWaitObject {
 public:
  explicit TNamedMutex(std::u16string_view name);

  bool Acquire() { return WaitFor(); }
  bool TryAcquire() { return WaitFor(0); }

  // Does nothing unless the calling thread owns it.
  void Release() { fMutex.Release(); }

 private:
  platform::Waitable& Object() override { return fMutex; }

  platform::Mutex fMutex;
};

// Owns a mutex for a scope. Raises EOSError when the wait fails.
class NamedMutexGuard {
 public:
  explicit NamedMutexGuard(TNamedMutex& mutex);
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;
  ~NamedMutexGuard() { fMutex.Release(); }

 private:
  TNamedMutex& fMutex;
};

class TSharedMem;

// All of a shared memory, which must outlive the stream.
class TSharedMemStream final : public TbkCustomMemStream {
 public:
  explicit TSharedMemStream(const TSharedMem& sharedMem);
};

// A window of a shared memory, which must outlive the stream. Raises ERangeError when the window
// does not lie within it.
class TSharedMemSegmentStream final : public TbkCustomMemStream {
 public:
  TSharedMemSegmentStream(const TSharedMem& sharedMem, int32_t offset, int32_t length);
};

// Shared memory, all zeros when new. Its creator fixes the size; asking for more pages fails.
class TSharedMem final : public TNamedHandleObject {
 public:
  using RemoveHandler = std::function<void(TSharedMem&)>;

  TSharedMem(std::u16string_view name, int32_t size, RemoveHandler onRemove = {});

  std::byte* Memory() const { return fMemory; }
  int32_t Size() const { return fSize; }
  TbkCustomMemStream& Stream() { return fStream; }

  // Calls the handler, if there is one.
  void Remove();

 private:
  platform::KernelObject& Object() override { return fMapping; }

  int32_t fSize;
  platform::Mapping fMapping;
  std::byte* fMemory;
  TSharedMemStream fStream;
  RemoveHandler fOnRemove;
};

// The lock under which processes create the objects of a connection. When its mutex cannot be had,
// the caller goes on without it. The thread that acquires it releases it.
void AcquireSharedMemInitLock();
void ReleaseSharedMemInitLock();

class SharedMemInitGuard {
 public:
  SharedMemInitGuard() { AcquireSharedMemInitLock(); }
  SharedMemInitGuard(const SharedMemInitGuard&) = delete;
  SharedMemInitGuard& operator=(const SharedMemInitGuard&) = delete;
  ~SharedMemInitGuard() { ReleaseSharedMemInitLock(); }
};

// Closes that lock's mutex, which no thread of this process may hold; its next use opens it again.
void FinalizeSyncObjs();

}  // namespace brask
