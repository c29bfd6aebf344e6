// Address space is reserved and committed as Windows does it; CountHeapOf sees the commits through
// the module's imports of VirtualAlloc and VirtualFree.
#include <windows.h>

#include "platform/Backend.h"

namespace platform {

void* ReserveAddressSpace(size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool CommitAddressSpace(void* at, size_t bytes) {
  return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void ReleaseAddressSpace(void* at, size_t /*reserved*/, size_t /*committed*/) noexcept {
  VirtualFree(at, 0, MEM_RELEASE);
}

}  // namespace platform
