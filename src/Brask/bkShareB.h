// One UTF-8 text that several processes share by name; a write wakes all the other participants.
//
// The mapping "<name>.shm" is a bitmap of 128 slots, a 32-bit capacity, a 32-bit length and the
// text, all guarded by "<name>.mutex". The participant in slot n owns "<name>.n.mutex" and waits on
// "<name>.n.event".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Brask/bkStreams.h"
#include "Brask/bkSyncObjs.h"

namespace brask {

// A bitmap of taken slots in a stream, which must outlive it. Indexes start at 0.
class TSharedSlotRegistry {
 public:
  using Predicate = std::function<bool(int32_t index)>;

  explicit TSharedSlotRegistry(TbkStream& stream) : fStream(stream) {}

  // The bytes that `count` slots need.
  static constexpr int32_t CalculateSize(int32_t count) {
    return count > 0 ? (count - 1) / 8 + 1 : 0;
  }

  int32_t Count();
  int32_t CountOf(bool taken);
  void Clear();

  // Both raise ERangeError.
  bool GetItem(int32_t index);
  void SetItem(int32_t index, bool taken);

  // Takes the first free slot that `pred` accepts, and returns its index or -1.
  int32_t AllocateFirst(const Predicate& pred);

  // Both ask `pred` about every taken slot and return how many it accepted; the first frees those.
  int32_t DeallocateEach(const Predicate& pred);
  int32_t NotifyAllocated(const Predicate& pred);

 private:
  void SeekTo(int32_t index);

  TbkStream& fStream;
};

// A participant. The thread that opens it holds its slot, so that thread must outlive it and is the
// one to open it again, close it or destroy it. In between, the rest is safe on any thread.
//
// Opening raises nothing: a failure is logged and leaves the buffer closed. Opening it writable
// empties the text for everybody. When all slots are taken it works, but hears of no changes.
class TbkSharedBuf {
 public:
  // Runs on the buffer's notification thread, where what it raises is logged, or for an own change
  // on the writing thread. It may read and write the text, but not open or close the buffer.
  using ChangeHandler = std::function<void(TbkSharedBuf&)>;

  static constexpr int32_t kDefaultSize = 4076;

  // Opens "Global\<name>" or "Local\<name>". `timeoutMS` is the notification thread's longest
  // single wait, and must not be 0 (EAssertionFailed). A fixed-size buffer differs only in that
  // opening it keeps the text.
  static std::unique_ptr<TbkSharedBuf> CreateComplexNamed(std::u16string_view name, int32_t size,
                                                          bool isFixedSize, bool isReadonly,
                                                          bool isGlobal, uint32_t timeoutMS);

  // Opens the buffer whose name is empty.
  TbkSharedBuf();
  TbkSharedBuf(const TbkSharedBuf&) = delete;
  TbkSharedBuf& operator=(const TbkSharedBuf&) = delete;
  virtual ~TbkSharedBuf();

  void CreateSharedMem(int32_t size);
  // When this returns, the handler is not running.
  void CloseSharedMem();
  bool IsOpen() const { return fMemory != nullptr; }

  // Empty while closed.
  std::string GlobalUTF8String();

  // Stores as much as fits and calls Changed. False, with nothing stored, when the buffer is closed
  // or read-only. Raises EOSError when it cannot be locked or a participant cannot be woken.
  bool SetGlobalUTF8String(std::string_view value);

  // Wakes the other participants.
  void Changed();

  // The full name. Setting another, which gets no prefix, opens the buffer again.
  const std::u16string& GlobalName() const { return fSettings.globalName; }
  void SetGlobalName(std::u16string_view name);

  // The capacity that the participants last stored, which becomes this one's size; 0 while closed.
  // Setting a larger size opens the buffer again; a smaller one is ignored.
  int32_t GlobalSize();
  void SetGlobalSize(int32_t size);

  void SetOnChange(ChangeHandler handler);

  // True at first.
  bool IgnoreOwnChanges() const { return fIgnoreOwnChanges; }
  void SetIgnoreOwnChanges(bool ignore) { fIgnoreOwnChanges = ignore; }

  bool IsFixedSize() const { return fSettings.isFixedSize; }
  bool IsGlobal() const { return fSettings.isGlobal; }
  bool IsReadonly() const { return fSettings.isReadonly; }

 protected:
  struct Settings {
    std::u16string_view className = u"TbkSharedBuf";  // for the log
    std::u16string globalName;
    int32_t size = kDefaultSize;
    bool isFixedSize = false;
    bool isReadonly = false;
    bool isGlobal = true;
    uint32_t waitForTimeoutMS = kLongestWaitMS;
  };

  explicit TbkSharedBuf(Settings settings);

 private:
  struct Memory;
  struct Slot;

  void TakeSlot();
  void GiveUpSlot();
  void CallOnChange();

  Settings fSettings;
  std::atomic<bool> fIgnoreOwnChanges = true;
  std::mutex fOnChangeLock;
  ChangeHandler fOnChange;
  std::unique_ptr<Memory> fMemory;  // null while closed
  std::unique_ptr<Slot> fSlot;      // null also when no slot was free
};

// A buffer that is not of fixed size, and can only be made with a name.
class TSharedBuf : public TbkSharedBuf {
 public:
  // Raises EAssertionFailed when `timeoutMS` is 0.
  static std::unique_ptr<TSharedBuf> CreateNamed(std::u16string_view name, int32_t size,
                                                 bool isReadonly, bool isGlobal,
                                                 uint32_t timeoutMS);

 protected:
  explicit TSharedBuf(Settings settings) : TbkSharedBuf(std::move(settings)) {}

  static Settings NamedSettings(std::u16string_view className, std::u16string_view name,
                                int32_t size, bool isReadonly, bool isGlobal, uint32_t timeoutMS);
};

class TSharedStr final : public TSharedBuf {
 public:
  // Raises EAssertionFailed when `timeoutMS` is 0.
  static std::unique_ptr<TSharedStr> CreateNamed(std::u16string_view name, int32_t size,
                                                 bool isReadonly, bool isGlobal,
                                                 uint32_t timeoutMS);

  // Opens "SHAREDSTR".
  TSharedStr();

 private:
  static constexpr std::u16string_view kClassName = u"TSharedStr";

  explicit TSharedStr(Settings settings) : TSharedBuf(std::move(settings)) {}
};

}  // namespace brask
