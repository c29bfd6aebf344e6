/*
 * Builds mutexes, events, shared memory and instance claims, each on an ObjectFile that processes
 * can share by name. The creator's Header goes into the first page of the file, and later openers
 * map that same page. A wait tries the objects in order and, when none can be taken, sleeps on the
 * futexes of all of them at once, then tries again until the deadline. Closing a mutex takes extra
 * care, because the kernel may still reach it through the page.
 */
#include "platform/NamedObjects.h"

#include <sys/syscall.h>

#include <array>
#include <ctime>

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/linux/Futex.h"
#include "platform/linux/ObjectFile.h"

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {
namespace {

enum class Kind : uint32_t { Mutex = 1, Event, Mapping, Claim };

// The first page of an object's file. The memory of a mapping follows it.
struct Header {
  Kind kind;
  SharedEvent event{false, false};
  SharedMutex mutex{};
};

size_t PageSize() { return static_cast<size_t>(getpagesize()); }

// With pages of 4096 bytes, 0 stays 0, 1 and 4096 give 4096, and 5000 gives 8192.
size_t WholePages(size_t size) { return (size + PageSize() - 1) / PageSize() * PageSize(); }

// ThreadSanitizer knows a lock by its address, but each opening maps an object at another one, and
// the kernel makes some of the changes. These two tell it what orders the threads.
#ifdef __SANITIZE_THREAD__
void* AddressFor(const ObjectFile& file) {
  static std::array<uint64_t, 4096> addresses;
  return &addresses[(file.Identity() != 0 ? file.Identity() : file.Fd()) % addresses.size()];
}
void NoteSignalling(const ObjectFile& file) { __tsan_release(AddressFor(file)); }
void NoteTaken(const ObjectFile& file) { __tsan_acquire(AddressFor(file)); }
#else
void NoteSignalling(const ObjectFile&) {}
void NoteTaken(const ObjectFile&) {}
#endif

// Without this call, new in Linux 5.16, every wait would fail at once and look like a time-out.
void RequireFutexWaitv() {
  // Given no futexes, a kernel that knows the call answers EINVAL, so that is the good answer; an
  // older one gives ENOSYS. Asked once per process.
  static const int refusal = syscall(SYS_futex_waitv, nullptr, 0, 0, nullptr, 0) < 0 ? errno : 0;
  if (refusal != EINVAL) throw EOSError(refusal);
}

// An absolute time, so that sleeping again after an early wake-up does not lengthen the wait. At
// 10.9 s, 250 ms make 1,150,000,000 nanoseconds, which become 11 s and 150,000,000.
timespec DeadlineAfter(uint32_t timeoutMS) {
  constexpr int64_t kNanosPerMilli = 1'000'000;
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t nanos = now.tv_nsec + timeoutMS * kNanosPerMilli;
  return {.tv_sec = now.tv_sec + nanos / kNanosPerSecond, .tv_nsec = nanos % kNanosPerSecond};
}

}  // namespace

struct KernelObject::State {
  State(std::u16string_view name, const Header& initial, size_t mappingSize = 0)
      : file(name, {reinterpret_cast<const char*>(&initial), sizeof initial},
             PageSize() + WholePages(mappingSize)),
        page(file.Map(0, PageSize())),
        kind(initial.kind) {
    if (!page) throw EOSError(errno);
    // Whoever finds the object already there gets the creator's header, not `initial`, so a name
    // in use for another kind is refused here.
    if (Shared().kind != kind) throw EOSError(EEXIST);
    if (kind == Kind::Mutex || kind == Kind::Event) RequireFutexWaitv();
  }

  ~State() {
    if (kind == Kind::Mutex) CloseMutex();
  }

  Header& Shared() const { return *reinterpret_cast<Header*>(page.get()); }

  bool TryTake(uint32_t round) {
    if (kind == Kind::Mutex) {
      if (!Shared().mutex.TryTake()) return false;
      // CloseMutex compares this with the owner to learn whether the mutex was taken through this
      // page.
      lastTaker.store(CurrentThreadId(), std::memory_order_relaxed);
    } else if (!Shared().event.TryTake(round)) {
      return false;
    }
    NoteTaken(file);
    return true;
  }

  std::optional<futex_waitv> PrepareSleep(uint32_t round) const {
    return kind == Kind::Mutex ? Shared().mutex.PrepareSleep() : Shared().event.PrepareSleep(round);
  }

  // Closing a mutex does not release it, and its owner's robust list may lead through our page.
  // Then the page stays mapped for good, unless we can take it off that list.
  void CloseMutex() {
    SharedMutex& mutex = Shared().mutex;
    const bool ended = file.Leave();
    const uint32_t owner = mutex.Owner();
    if (owner == 0) {
      mutex.PassOnAbandonment();  // the kernel may be about to do so through our page
    } else if (ended && owner == CurrentThreadId()) {
      // A robust list belongs to its thread, so the owner itself has to take the mutex off it.
      mutex.GiveUp();
    } else if (owner == lastTaker) {
      // The owner took the mutex through this page and still has it, so the view is let go without
      // being unmapped. An owner in another process has a different thread id.
      [[maybe_unused]] const std::byte* kept = page.release();
    }
  }

  ObjectFile file;
  View page;
  const Kind kind;
  std::atomic<uint32_t> lastTaker = 0;  // the thread that last took a mutex through `page`
  View memory;                          // of a mapping
};

namespace {

// One call of WaitAny.
class Waiter {
 public:
  void Add(KernelObject::State& object) {
    // Read once, before the first try, and the same for the whole wait. WaitAny has checked that
    // the entries suffice.
    fEntries[fCount++] = {&object, object.Shared().event.Round()};
  }

  std::optional<size_t> Wait(uint32_t timeoutMS) {
    std::optional<size_t> taken = TakeFirst();
    if (taken || timeoutMS == 0) return taken;

    const timespec deadline = DeadlineAfter(timeoutMS);
    // The objects are tried once more even after a time-out, so one that is signalled at the last
    // moment still counts.
    for (bool inTime = true; inTime && !taken; taken = TakeFirst()) {
      inTime = Sleep(timeoutMS == kWaitForever ? nullptr : &deadline);
    }
    return taken;
  }

 private:
  struct Entry {
    KernelObject::State* object;
    uint32_t round;
  };

  std::optional<size_t> TakeFirst() {
    for (size_t i = 0; i < fCount; ++i) {
      // Takes one object at most: if 0 and 2 are both free, 0 is taken and 2 is left as it was.
      if (fEntries[i].object->TryTake(fEntries[i].round)) return i;
    }
    return std::nullopt;
  }

  // Until one of the objects may have changed. False on time-out or failure.
  bool Sleep(const timespec* deadline) {
    std::array<futex_waitv, kMaxWaitObjects> futexes;
    for (size_t i = 0; i < fCount; ++i) {
      const auto futex = fEntries[i].object->PrepareSleep(fEntries[i].round);
      // The caller tries again at once. No mutex is watched yet, so nothing has to be undone.
      if (!futex) return true;
      futexes[i] = *futex;
    }
    ForEachMutex(&SharedMutex::Watch);
    // EAGAIN means that a futex changed before the sleep began, EINTR that a signal came; both
    // call for another try. errno is read before the calls below can change it.
    const bool inTime =
        syscall(SYS_futex_waitv, futexes.data(), fCount, 0, deadline, CLOCK_MONOTONIC) >= 0 ||
        errno == EAGAIN || errno == EINTR;
    ForEachMutex(&SharedMutex::PassOnAbandonment);
    SharedMutex::Unwatch();
    return inTime;
  }

  void ForEachMutex(void (SharedMutex::*operation)()) {
    for (const Entry& entry : std::span(fEntries).first(fCount)) {
      if (entry.object->kind == Kind::Mutex) (entry.object->Shared().mutex.*operation)();
    }
  }

  std::array<Entry, kMaxWaitObjects> fEntries;
  size_t fCount = 0;
};

}  // namespace

KernelObject::KernelObject(std::unique_ptr<State> state) : fState(std::move(state)) {}

KernelObject::~KernelObject() = default;

bool KernelObject::Created() const { return fState->file.Created(); }

// 0 is a valid descriptor, so adding 1 keeps the handle of an open file from being 0.
uintptr_t KernelObject::Handle() const { return static_cast<uintptr_t>(fState->file.Fd()) + 1; }

std::optional<size_t> Waitable::WaitAny(std::span<Waitable* const> objects, uint32_t timeoutMS) {
  if (objects.empty() || objects.size() > kMaxWaitObjects) return std::nullopt;
  Waiter waiter;
  for (Waitable* object : objects) waiter.Add(*object->fState);
  return waiter.Wait(timeoutMS);
}

bool Waitable::Wait(uint32_t timeoutMS) { return WaitAny(std::array{this}, timeoutMS).has_value(); }

Mutex::Mutex(std::u16string_view name)
    : Waitable(std::make_unique<State>(name, Header{Kind::Mutex})) {}

bool Mutex::Release() {
  SharedMutex& mutex = fState->Shared().mutex;
  if (mutex.Owner() != CurrentThreadId()) return false;
  // Comes before the release, because another thread may take the mutex as soon as it is free.
  NoteSignalling(fState->file);
  mutex.Release();
  return true;
}

Event::Event(std::u16string_view name, bool manualReset, bool initiallySet)
    : Waitable(std::make_unique<State>(name, Header{Kind::Event, {manualReset, initiallySet}})) {}

void Event::Set() {
  SharedEvent& event = fState->Shared().event;
  NoteSignalling(fState->file);
  event.Set();
}

void Event::Reset() { fState->Shared().event.Reset(); }

Mapping::Mapping(std::u16string_view name, size_t size)
    : KernelObject(size == 0 || size > PTRDIFF_MAX
                       ? throw EOSError(EINVAL)
                       : std::make_unique<State>(name, Header{Kind::Mapping}, size)) {}

std::byte* Mapping::MapView(size_t size) {
  // The file's size counts, not what this opener asked for. Created for 5000 bytes, it has 12288
  // with pages of 4096, which leaves 8192 to map.
  const size_t available = fState->file.Size() - PageSize();
  if (size > available) {
    errno = EACCES;
    return nullptr;
  }
  // Replaces the view of an earlier call, whose pointer ends with it, even if the new mapping
  // fails.
  fState->memory = fState->file.Map(PageSize(), size == 0 ? available : size);
  return fState->memory.get();
}

std::unique_ptr<InstanceClaim> InstanceClaim::TryClaim(std::u16string_view pipeName) {
  try {
    auto state = std::make_unique<KernelObject::State>(LowerCase(pipeName), Header{Kind::Claim});
    // The claim belongs to whoever created the file. Anyone else leaves the file again as `state`
    // is destroyed.
    if (!state->file.Created()) return nullptr;
    return std::unique_ptr<InstanceClaim>(new InstanceClaim(std::move(state)));
  } catch (const EOSError&) {
    return nullptr;
  }
}

InstanceClaim::InstanceClaim(std::unique_ptr<KernelObject::State> state)
    : fState(std::move(state)) {}

InstanceClaim::~InstanceClaim() = default;

}  // namespace platform
