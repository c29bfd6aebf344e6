// Address space is a private mapping without access. Committing makes a range writable, which is
// when Linux charges it, as Windows does when it commits.
#include <sys/mman.h>

#include <cstdint>

#include "platform/Backend.h"
#include "platform/linux/CommitCount.h"

namespace platform {

void* ReserveAddressSpace(size_t bytes) {
  void* const at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : at;
}

bool CommitAddressSpace(void* at, size_t bytes) {
  if (mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) return false;
  CountCommitted(static_cast<int64_t>(bytes));
  return true;
}

void ReleaseAddressSpace(void* at, size_t reserved, size_t committed) noexcept {
  munmap(at, reserved);
  CountCommitted(-static_cast<int64_t>(committed));
}

}  // namespace platform
