#include "Brask/bkSyncObjs.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace brask {
namespace {

using platform::EOSError;

// Whatever the verbosity.
void ReportFailure(std::u16string_view what, uint32_t code) {
  platform::CodeSite().SendError(platform::Concat(what, u'·', platform::SystemErrorText(code)));
}

std::byte* MapMemory(platform::Mapping& mapping, int32_t size) {
  if (std::byte* memory = mapping.MapView(size)) return memory;
  const uint32_t code = platform::SystemErrorCode();
  ReportFailure(u"TSharedMem.MapMemory nil", code);
  throw EOSError(code);
}

std::span<std::byte> WindowOf(const TSharedMem& sharedMem, int32_t offset, int32_t length) {
  if (offset < 0 || length < 0 || length > sharedMem.Size() - offset) {
    throw platform::ERangeError(platform::Format(u"%d bytes from %d do not lie within %s", length,
                                                 offset, sharedMem.ObjName()));
  }
  return {sharedMem.Memory() + offset, static_cast<size_t>(length)};
}

// The mutex of the creation lock, opened at its first use.
class InitMutex {
 public:
  // Null when it cannot be opened; the next call tries again.
  platform::Mutex* Open() {
    const std::lock_guard guard(fLock);
    try {
      if (!fMutex) fMutex = std::make_unique<platform::Mutex>(u"sharedmeminitialization.mtx");
    } catch (const EOSError&) {
      return nullptr;
    }
    return fMutex.get();
  }

  void Release() {
    const std::lock_guard guard(fLock);
    if (fMutex) fMutex->Release();
  }

  void Close() {
    const std::lock_guard guard(fLock);
    fMutex.reset();
  }

 private:
  std::mutex fLock;
  std::unique_ptr<platform::Mutex> fMutex;
};

InitMutex& TheInitMutex() {
  static InitMutex mutex;
  return mutex;
}

}  // namespace

int32_t TNamedWaitObject::WaitAny(std::span<TNamedWaitObject* const> objects, uint32_t timeoutMS) {
  std::array<platform::Waitable*, platform::kMaxWaitObjects> waitables;
  const size_t count = std::min(objects.size(), waitables.size());
  for (size_t i = 0; i < count; ++i) waitables[i] = &objects[i]->Object();
  const auto index = platform::Waitable::WaitAny({waitables.data(), count}, timeoutMS);
  return index ? static_cast<int32_t>(*index) : -1;
}

TNamedEvent::TNamedEvent(std::u16string_view name, bool manualReset, bool initialState) try
    : TNamedWaitObject(name), fEvent(name, manualReset, initialState) {
} catch (const EOSError& error) {
  ReportFailure(u"TNamedEvent.Create FHandle=0", error.ErrorCode());
  throw;
}

TNamedMutex::TNamedMutex(std::u16string_view name) try : TNamedWaitObject(name), fMutex(name) {
} catch (const EOSError& error) {
  ReportFailure(u"TNamedMutex.Create", error.ErrorCode());
  throw;
}

NamedMutexGuard::NamedMutexGuard(TNamedMutex& mutex) : fMutex(mutex) {
  if (!fMutex.Acquire()) throw EOSError(platform::SystemErrorCode());
}

TSharedMemStream::TSharedMemStream(const TSharedMem& sharedMem)
    : TbkCustomMemStream(WindowOf(sharedMem, 0, sharedMem.Size())) {}

TSharedMemSegmentStream::TSharedMemSegmentStream(const TSharedMem& sharedMem, int32_t offset,
                                                 int32_t length)
    : TbkCustomMemStream(WindowOf(sharedMem, offset, length)) {}

TSharedMem::TSharedMem(std::u16string_view name, int32_t size, RemoveHandler onRemove)
    : TNamedHandleObject(name),
      fSize(std::max(size, 0)),
      fMapping(name, fSize),
      fMemory(MapMemory(fMapping, fSize)),
      fStream(*this),
      fOnRemove(std::move(onRemove)) {}

void TSharedMem::Remove() {
  if (fOnRemove) fOnRemove(*this);
}

void AcquireSharedMemInitLock() {
  if (platform::Mutex* mutex = TheInitMutex().Open()) mutex->Wait(platform::kWaitForever);
}

void ReleaseSharedMemInitLock() { TheInitMutex().Release(); }

void FinalizeSyncObjs() { TheInitMutex().Close(); }

}  // namespace brask
