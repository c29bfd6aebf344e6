// A library with its own copy of the platform layer, as the runner has.
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "platform/ReservedBuffer.h"

#include <cstddef>

extern "C" {

// Null unless the module knows that it is a library.
PROBE_EXPORT const char16_t* LibraryFileName() {
  return platform::ModuleIsLibrary() ? platform::ModuleFileName().c_str() : nullptr;
}

PROBE_EXPORT bool TakeMutex(const char16_t* name) { return platform::Mutex(name).Wait(0); }

// A block from the module's heap, which it does not touch.
PROBE_EXPORT char* TakeBlock(size_t size) { return new char[size]; }
PROBE_EXPORT void GiveBack(char* block) { delete[] block; }

// A reserved buffer that holds `size` bytes.
PROBE_EXPORT platform::ReservedBuffer* TakeReserved(size_t size) {
  auto* const buffer = new platform::ReservedBuffer(size);
  buffer->Extend(buffer->Room(size).size());
  return buffer;
}
PROBE_EXPORT void GiveBackReserved(platform::ReservedBuffer* buffer) { delete buffer; }
}
