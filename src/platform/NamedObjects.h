// Mutexes, events and memory that processes share by name, with the meaning that Windows gives
// them. Constructing one creates the object or opens the one that exists; an empty name makes a
// private object. It lives for as long as some process holds it, however that process ends. On
// Windows any account may open it; on Linux any account that may read and write the files of the
// object folder (VELMOR_OBJECT_DIR, or one of the account's own).
//
// Constructors raise EOSError, as those of mutexes and events always do on a Linux before 5.16;
// nothing else raises. All operations are safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;
inline constexpr size_t kMaxWaitObjects = 64;

class KernelObject {
 public:
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // False when the object existed already.
  bool Created() const;

  // The Windows handle; on Linux some other number that is not 0.
  uintptr_t Handle() const;

  struct State;  // the back end's own

 protected:
  explicit KernelObject(std::unique_ptr<State> state);
  ~KernelObject();

  std::unique_ptr<State> fState;
};

class Waitable : public KernelObject {
 public:
  // False on time-out or failure.
  bool Wait(uint32_t timeoutMS);

  // The index of the first of the objects that is signalled; only that one is taken or reset.
  // Nothing on time-out or failure. At most kMaxWaitObjects.
  static std::optional<size_t> WaitAny(std::span<Waitable* const> objects, uint32_t timeoutMS);

 protected:
  using KernelObject::KernelObject;
  ~Waitable() = default;
};

// Waiting takes it. It belongs to a thread, which may take it again; when that thread ends without
// releasing it, the next waiter gets it.
class Mutex final : public Waitable {
 public:
  explicit Mutex(std::u16string_view name);

  // False when the calling thread does not own it.
  bool Release();
};

// An event that is not reset manually is reset by the one wait that it satisfies. On Linux,
// setting it again before that waiter has run counts as setting it once.
class Event final : public Waitable {
 public:
  Event(std::u16string_view name, bool manualReset, bool initiallySet);

  void Set();
  void Reset();
};

// A block of memory, all zeros when new. Its creator fixes its size.
class Mapping final : public KernelObject {
 public:
  Mapping(std::u16string_view name, size_t size);

  // Maps the first `size` bytes for reading and writing, for as long as this object lives; call it
  // once. Null, with the reason in SystemErrorCode, when the block has fewer pages than that.
  std::byte* MapView(size_t size);
};

// A machine-wide claim on a pipe name, which ends with this object or with the process.
class InstanceClaim {
 public:
  // Null when the name is claimed already, or cannot be.
  static std::unique_ptr<InstanceClaim> TryClaim(std::u16string_view pipeName);
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;
  ~InstanceClaim();

 private:
  explicit InstanceClaim(std::unique_ptr<KernelObject::State> state);

  std::unique_ptr<KernelObject::State> fState;
};

}  // namespace platform
