#include "platform/NamedObjects.h"

#include <array>
#include <string>

#include "platform/win32/Handle.h"
#include "platform/win32/Wide.h"

namespace platform {

static_assert(kWaitForever == INFINITE && kMaxWaitObjects == MAXIMUM_WAIT_OBJECTS);

struct KernelObject::State {
  ~State() {
    if (view != nullptr) UnmapViewOfFile(view);
  }

  OwnedHandle handle;
  bool created = false;
  void* view = nullptr;  // of a mapping
};

namespace {

// The hub and the applications run under other accounts, so our objects are open to all.
SECURITY_ATTRIBUTES* NullDaclSecurityAttributes() {
  static SECURITY_DESCRIPTOR descriptor = [] {
    SECURITY_DESCRIPTOR open{};
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&open, /*bDaclPresent=*/TRUE, nullptr, /*bDaclDefaulted=*/FALSE);
    return open;
  }();
  static SECURITY_ATTRIBUTES attributes{
      .nLength = sizeof attributes, .lpSecurityDescriptor = &descriptor, .bInheritHandle = TRUE};
  return &attributes;
}

// `create` takes the security attributes and the name, and returns a handle.
template <typename Create>
std::unique_ptr<KernelObject::State> CreateOrOpen(std::u16string_view name, Create create) {
  if (name.find(u'\0') != name.npos) throw EOSError(ERROR_INVALID_NAME);
  auto state = std::make_unique<KernelObject::State>();
  const std::wstring wideName = Wide(name);
  SECURITY_ATTRIBUTES* const attributes = NullDaclSecurityAttributes();
  SetLastError(ERROR_SUCCESS);
  state->handle = Own(create(attributes, name.empty() ? nullptr : wideName.c_str()));
  state->created = GetLastError() == ERROR_SUCCESS;
  return state;
}

// Wine grants a second "first instance" of a pipe, but it does count them. Of two claimers the
// later one always sees both, so at most one wins.
bool IsOnlyInstance(HANDLE pipe) {
  DWORD instances = 0;
  return GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0) &&
         instances == 1;
}

}  // namespace

KernelObject::KernelObject(std::unique_ptr<State> state) : fState(std::move(state)) {}

KernelObject::~KernelObject() = default;

bool KernelObject::Created() const { return fState->created; }

uintptr_t KernelObject::Handle() const { return reinterpret_cast<uintptr_t>(fState->handle.get()); }

bool Waitable::Wait(uint32_t timeoutMS) {
  const DWORD result = WaitForSingleObject(fState->handle.get(), timeoutMS);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

std::optional<size_t> Waitable::WaitAny(std::span<Waitable* const> objects, uint32_t timeoutMS) {
  if (objects.empty() || objects.size() > kMaxWaitObjects) return std::nullopt;
  const auto count = static_cast<DWORD>(objects.size());
  std::array<HANDLE, kMaxWaitObjects> handles;
  for (DWORD i = 0; i < count; ++i) handles[i] = objects[i]->fState->handle.get();

  const DWORD result = WaitForMultipleObjects(count, handles.data(), /*bWaitAll=*/FALSE, timeoutMS);
  if (result - WAIT_OBJECT_0 < count) return result - WAIT_OBJECT_0;
  if (result - WAIT_ABANDONED_0 < count) return result - WAIT_ABANDONED_0;
  return std::nullopt;
}

Mutex::Mutex(std::u16string_view name)
    : Waitable(CreateOrOpen(name, [](auto* attributes, const wchar_t* wideName) {
        return CreateMutexW(attributes, /*bInitialOwner=*/FALSE, wideName);
      })) {}

bool Mutex::Release() { return ReleaseMutex(fState->handle.get()); }

Event::Event(std::u16string_view name, bool manualReset, bool initiallySet)
    : Waitable(CreateOrOpen(name, [=](auto* attributes, const wchar_t* wideName) {
        return CreateEventW(attributes, manualReset, initiallySet, wideName);
      })) {}

void Event::Set() { SetEvent(fState->handle.get()); }

void Event::Reset() { ResetEvent(fState->handle.get()); }

Mapping::Mapping(std::u16string_view name, size_t size)
    : KernelObject(CreateOrOpen(name, [=](auto* attributes, const wchar_t* wideName) {
        return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE,
                                  static_cast<DWORD>(size >> 32), static_cast<DWORD>(size),
                                  wideName);
      })) {}

std::byte* Mapping::MapView(size_t size) {
  fState->view = MapViewOfFile(fState->handle.get(), FILE_MAP_WRITE, 0, 0, size);
  return static_cast<std::byte*>(fState->view);
}

std::unique_ptr<InstanceClaim> InstanceClaim::TryClaim(std::u16string_view pipeName) {
  constexpr DWORD kBufferBytes = 8;
  constexpr DWORD kDefaultTimeoutMS = 30;
  auto state = std::make_unique<KernelObject::State>();
  const HANDLE pipe = CreateNamedPipeW(
      Wide(pipeName).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, kBufferBytes,
      kBufferBytes, kDefaultTimeoutMS, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return nullptr;
  state->handle.reset(pipe);
  if (!IsOnlyInstance(pipe)) return nullptr;
  return std::unique_ptr<InstanceClaim>(new InstanceClaim(std::move(state)));
}

InstanceClaim::InstanceClaim(std::unique_ptr<KernelObject::State> state)
    : fState(std::move(state)) {}

InstanceClaim::~InstanceClaim() = default;

}  // namespace platform
