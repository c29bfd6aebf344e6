// Replaces the global operator new and delete with ones that count what they hand out, as the
// heap gives it: a block counts whole from its allocation, touched or not. A library that the
// program loads uses these too, unless it brings operators of its own, and counts what it commits
// beside the heap into the same figures.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/HeapCount.h"
#include "platform/linux/CommitCount.h"

namespace {

using platform::heap_count::HandedOut;
using platform::heap_count::TakenBack;

void* Counted(void* block) {
  if (block != nullptr) HandedOut(malloc_usable_size(block));
  return block;
}

void* Allocate(size_t size) noexcept { return Counted(std::malloc(size == 0 ? 1 : size)); }

void* Allocate(size_t size, std::align_val_t alignment) noexcept {
  void* block = nullptr;
  const auto bytes = static_cast<size_t>(alignment);
  if (posix_memalign(&block, std::max(bytes, sizeof(void*)), size == 0 ? 1 : size) != 0) {
    return nullptr;
  }
  return Counted(block);
}

// As the standard's operator new does: asks the new-handler for room until there is no handler.
template <typename... Alignment>
void* AllocateOrThrow(size_t size, Alignment... alignment) {
  for (;;) {
    if (void* block = Allocate(size, alignment...)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

template <typename... Alignment>
void* AllocateOrNull(size_t size, Alignment... alignment) noexcept {
  try {
    return AllocateOrThrow(size, alignment...);
  } catch (...) {
    return nullptr;
  }
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  TakenBack(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

// NOLINTBEGIN(misc-new-delete-overloads,cert-dcl54-cpp)
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, alignment);
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}
// NOLINTEND(misc-new-delete-overloads,cert-dcl54-cpp)

extern "C" [[gnu::visibility("default")]] void VelmorCountCommitted(int64_t bytes) {
  if (bytes >= 0) {
    HandedOut(static_cast<size_t>(bytes));
  } else {
    TakenBack(static_cast<size_t>(-bytes));
  }
}
