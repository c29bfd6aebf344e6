#include "Brask/bkShareB.h"

#include <algorithm>
#include <set>
#include <thread>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/Error.h"
#include "platform/Format.h"

namespace brask {
namespace {

using platform::Concat;
using platform::Format;

constexpr int32_t kSlotCount = 128;
constexpr int32_t kBitmapSize = TSharedSlotRegistry::CalculateSize(kSlotCount);
constexpr int32_t kHeaderSize = 8;

std::u16string FullName(std::u16string_view name, bool isGlobal) {
  return Concat(isGlobal ? u"Global\\" : u"Local\\", name);
}

// The notification thread's wait, which would spin at 0.
uint32_t RequireWait(std::u16string_view method, uint32_t timeoutMS) {
  if (timeoutMS == 0) {
    throw platform::EAssertionFailed(Format(u"%s: TimeoutMS must be above 0", method));
  }
  return timeoutMS;
}

std::u16string MappingName(std::u16string_view globalName) { return Concat(globalName, u".shm"); }

int32_t MappingSize(int32_t textSize) {
  if (textSize < 0 || textSize > INT32_MAX - kBitmapSize - kHeaderSize) {
    throw platform::ERangeError(Format(u"A shared buffer cannot hold %d bytes", textSize));
  }
  return kBitmapSize + kHeaderSize + textSize;
}

TNamedEvent SlotEvent(std::u16string_view globalName, int32_t index) {
  return {Format(u"%s.%d.event", globalName, index + 1), /*manualReset=*/false,
          /*initialState=*/false};
}

// A slot's mutex, held while this object lives if it could be taken at once. A thread can take its
// own mutex again, which would make the slots of its other buffers look free; hence the list.
class SlotClaim {
 public:
  SlotClaim(std::u16string_view globalName, int32_t index)
      : fMutex(Format(u"%s.%d.mutex", globalName, index + 1)),
        fKey(std::this_thread::get_id(), fMutex.ObjName()) {
    const std::lock_guard guard(TheClaims().lock);
    fHeld = !TheClaims().keys.contains(fKey) && fMutex.TryAcquire();
    if (fHeld) TheClaims().keys.insert(fKey);
  }

  ~SlotClaim() {
    if (!fHeld) return;
    fMutex.Release();
    const std::lock_guard guard(TheClaims().lock);
    TheClaims().keys.erase(fKey);
  }

  bool Held() const { return fHeld; }

 private:
  using Key = std::pair<std::thread::id, std::u16string>;

  struct Claims {
    std::mutex lock;
    std::set<Key> keys;
  };

  static Claims& TheClaims() {
    static Claims claims;
    return claims;
  }

  TNamedMutex fMutex;
  Key fKey;
  bool fHeld = false;
};

// The notification thread: calls `onSignal`, which must not raise, each time the event is set.
class TbkSleeperThread {
 public:
  TbkSleeperThread(TNamedEvent& event, uint32_t waitForTimeoutMS, std::function<void()> onSignal)
      : fEvent(event), fThread([this, waitForTimeoutMS, onSignal = std::move(onSignal)] {
          while (!fTerminating) {
            if (fEvent.WaitFor(waitForTimeoutMS) && !fTerminating) onSignal();
          }
        }) {}

  ~TbkSleeperThread() {
    fTerminating = true;
    fEvent.SetEvent();
    fThread.join();
  }

 private:
  TNamedEvent& fEvent;
  std::atomic<bool> fTerminating = false;
  std::thread fThread;
};

}  // namespace

int32_t TSharedSlotRegistry::Count() { return static_cast<int32_t>(fStream.GetSize() * 8); }

int32_t TSharedSlotRegistry::CountOf(bool taken) {
  const int32_t takenCount = NotifyAllocated([](int32_t) { return true; });
  return taken ? takenCount : Count() - takenCount;
}

void TSharedSlotRegistry::Clear() {
  fStream.SetPosition(0);
  fStream.WriteBytes(std::string(CalculateSize(Count()), '\0'));
}

bool TSharedSlotRegistry::GetItem(int32_t index) {
  SeekTo(index);
  return (fStream.ReadByte() >> index % 8 & 1) != 0;
}

void TSharedSlotRegistry::SetItem(int32_t index, bool taken) {
  SeekTo(index);
  const uint8_t byte = fStream.ReadByte();
  const int bit = 1 << index % 8;
  SeekTo(index);
  fStream.WriteByte(taken ? byte | bit : byte & ~bit);
}

int32_t TSharedSlotRegistry::AllocateFirst(const Predicate& pred) {
  for (int32_t index = 0; index < Count(); ++index) {
    if (GetItem(index) || !pred(index)) continue;
    SetItem(index, true);
    return index;
  }
  return -1;
}

int32_t TSharedSlotRegistry::DeallocateEach(const Predicate& pred) {
  return NotifyAllocated([&](int32_t index) {
    if (!pred(index)) return false;
    SetItem(index, false);
    return true;
  });
}

int32_t TSharedSlotRegistry::NotifyAllocated(const Predicate& pred) {
  int32_t accepted = 0;
  for (int32_t index = 0; index < Count(); ++index) {
    if (GetItem(index) && pred(index)) ++accepted;
  }
  return accepted;
}

void TSharedSlotRegistry::SeekTo(int32_t index) {
  if (index < 0 || index >= Count()) {
    throw platform::ERangeError(Format(u"Slot index %d is out of range", index));
  }
  fStream.SetPosition(index / 8);
}

// The mapping. Everything in it, the streams' positions included, is used under `accessMutex`.
struct TbkSharedBuf::Memory {
  Memory(std::u16string_view globalName, int32_t size)
      : accessMutex(Concat(globalName, u".mutex")),
        sharedMem(MappingName(globalName), MappingSize(size)),
        slotStream(sharedMem, 0, kBitmapSize),
        dataStream(sharedMem, kBitmapSize, kHeaderSize + size),
        slots(slotStream),
        room(size) {}

  int32_t ReadCapacity() {
    dataStream.SetPosition(0);
    return dataStream.ReadInteger();
  }

  std::string ReadText() {
    const int32_t capacity = ReadCapacity();
    const int32_t length = dataStream.ReadInteger();
    return dataStream.ReadUTF8String(std::min({capacity, length, room}));
  }

  // A capacity beyond our own view would make readers take stale bytes for text.
  void WriteText(int32_t capacity, std::string_view text) {
    dataStream.SetPosition(0);
    dataStream.WriteInteger(std::min(capacity, room));
    dataStream.WriteLBytes(text);
  }

  TNamedMutex accessMutex;
  TSharedMem sharedMem;
  TSharedMemSegmentStream slotStream;
  TSharedMemSegmentStream dataStream;
  TSharedSlotRegistry slots;
  int32_t room;  // for text, in our view
};

struct TbkSharedBuf::Slot {
  Slot(std::u16string_view globalName, int32_t slotIndex, std::unique_ptr<SlotClaim> heldClaim)
      : index(slotIndex), claim(std::move(heldClaim)), event(SlotEvent(globalName, slotIndex)) {}

  int32_t index;
  std::unique_ptr<SlotClaim> claim;
  TNamedEvent event;
  std::unique_ptr<TbkSleeperThread> sleeper;
};

std::unique_ptr<TbkSharedBuf> TbkSharedBuf::CreateComplexNamed(std::u16string_view name,
                                                               int32_t size, bool isFixedSize,
                                                               bool isReadonly, bool isGlobal,
                                                               uint32_t timeoutMS) {
  return std::unique_ptr<TbkSharedBuf>(
      new TbkSharedBuf({.globalName = FullName(name, isGlobal),
                        .size = size,
                        .isFixedSize = isFixedSize,
                        .isReadonly = isReadonly,
                        .isGlobal = isGlobal,
                        .waitForTimeoutMS = RequireWait(u"CreateComplexNamed", timeoutMS)}));
}

TbkSharedBuf::TbkSharedBuf() : TbkSharedBuf(Settings{}) {}

TbkSharedBuf::TbkSharedBuf(Settings settings) : fSettings(std::move(settings)) {
  CreateSharedMem(fSettings.size);
}

TbkSharedBuf::~TbkSharedBuf() {
  // A change that arrives from now on finds no handler to call.
  SetOnChange({});
  CloseSharedMem();
}

void TbkSharedBuf::CreateSharedMem(int32_t size) {
  CloseSharedMem();
  fSettings.size = size;
  try {
    fMemory = std::make_unique<Memory>(GlobalName(), size);
    const NamedMutexGuard guard(fMemory->accessMutex);
    if (!IsReadonly() && !IsFixedSize()) fMemory->WriteText(size, {});
    TakeSlot();
  } catch (const std::exception& error) {
    LogError(Format(u"GlobalName \"%s\" in use / locked. Cannot create TSharedMem.",
                    MappingName(GlobalName())));
    LogMethodException(fSettings.className, u"CreateSharedMem", error);
    CloseSharedMem();
  }
}

void TbkSharedBuf::CloseSharedMem() {
  try {
    if (fSlot) GiveUpSlot();
  } catch (const std::exception& error) {
    // The bit stays set until the next opener finds the slot abandoned.
    LogMethodException(fSettings.className, u"CloseSharedMem", error);
  }
  fSlot.reset();
  fMemory.reset();
}

std::string TbkSharedBuf::GlobalUTF8String() {
  if (!IsOpen()) return {};
  const NamedMutexGuard guard(fMemory->accessMutex);
  return fMemory->ReadText();
}

bool TbkSharedBuf::SetGlobalUTF8String(std::string_view value) {
  if (IsReadonly()) {
    LogInfo(Concat(fSettings.className, u" GlobalName"), GlobalName());
    LogProgrammerError(u"SetGlobalUTF8String: attempted to save when readonly");
    return false;
  }
  if (!IsOpen()) return false;
  const NamedMutexGuard guard(fMemory->accessMutex);
  fMemory->WriteText(fSettings.size, value);
  Changed();
  return true;
}

void TbkSharedBuf::Changed() {
  if (!IsOpen()) return;
  const NamedMutexGuard guard(fMemory->accessMutex);
  fMemory->slots.NotifyAllocated([&](int32_t index) {
    if (fSlot && index == fSlot->index) return false;
    SlotEvent(GlobalName(), index).SetEvent();
    return true;
  });
  if (!fIgnoreOwnChanges) CallOnChange();
}

void TbkSharedBuf::SetGlobalName(std::u16string_view name) {
  if (name == GlobalName()) return;
  CloseSharedMem();
  fSettings.globalName = name;
  CreateSharedMem(fSettings.size);
}

int32_t TbkSharedBuf::GlobalSize() {
  if (!IsOpen()) return 0;
  const NamedMutexGuard guard(fMemory->accessMutex);
  const int32_t capacity = fMemory->ReadCapacity();
  // Before the first write there may be none, and taking that over would hide all that we write.
  if (capacity > 0) fSettings.size = capacity;
  return capacity;
}

void TbkSharedBuf::SetGlobalSize(int32_t size) {
  if (size > fSettings.size) CreateSharedMem(size);
}

void TbkSharedBuf::SetOnChange(ChangeHandler handler) {
  const std::lock_guard guard(fOnChangeLock);
  fOnChange = std::move(handler);
}

// The caller holds the access mutex.
void TbkSharedBuf::TakeSlot() {
  fMemory->slots.DeallocateEach(
      [&](int32_t index) { return SlotClaim(GlobalName(), index).Held(); });
  fMemory->slots.AllocateFirst([&](int32_t index) {
    auto claim = std::make_unique<SlotClaim>(GlobalName(), index);
    if (!claim->Held()) return false;
    fSlot = std::make_unique<Slot>(GlobalName(), index, std::move(claim));
    return true;
  });
  if (!fSlot) return;
  fSlot->sleeper =
      std::make_unique<TbkSleeperThread>(fSlot->event, fSettings.waitForTimeoutMS, [this] {
        try {
          CallOnChange();
        } catch (const std::exception& error) {
          LogMethodException(fSettings.className, u"OnChange", error);
        }
      });
}

void TbkSharedBuf::GiveUpSlot() {
  // The thread ends first, and outside the mutex, which its handler may be waiting for.
  fSlot->sleeper.reset();
  // The bit and the slot's mutex go in one step, or we could clear the bit of the next holder.
  const NamedMutexGuard guard(fMemory->accessMutex);
  fMemory->slots.SetItem(fSlot->index, false);
  fSlot.reset();
}

void TbkSharedBuf::CallOnChange() {
  std::unique_lock guard(fOnChangeLock);
  const ChangeHandler handler = fOnChange;
  guard.unlock();
  if (handler) handler(*this);
}

std::unique_ptr<TSharedBuf> TSharedBuf::CreateNamed(std::u16string_view name, int32_t size,
                                                    bool isReadonly, bool isGlobal,
                                                    uint32_t timeoutMS) {
  return std::unique_ptr<TSharedBuf>(
      new TSharedBuf(NamedSettings(u"TSharedBuf", name, size, isReadonly, isGlobal, timeoutMS)));
}

TbkSharedBuf::Settings TSharedBuf::NamedSettings(std::u16string_view className,
                                                 std::u16string_view name, int32_t size,
                                                 bool isReadonly, bool isGlobal,
                                                 uint32_t timeoutMS) {
  return {.className = className,
          .globalName = FullName(name, isGlobal),
          .size = size,
          .isReadonly = isReadonly,
          .isGlobal = isGlobal,
          .waitForTimeoutMS = RequireWait(u"CreateNamed", timeoutMS)};
}

std::unique_ptr<TSharedStr> TSharedStr::CreateNamed(std::u16string_view name, int32_t size,
                                                    bool isReadonly, bool isGlobal,
                                                    uint32_t timeoutMS) {
  return std::unique_ptr<TSharedStr>(
      new TSharedStr(NamedSettings(kClassName, name, size, isReadonly, isGlobal, timeoutMS)));
}

TSharedStr::TSharedStr() : TSharedBuf({.className = kClassName, .globalName = u"SHAREDSTR"}) {}

}  // namespace brask
