// Counts what one module takes from the C runtime's heap: the entries of its import table for the
// heap's functions are pointed at ones that count the size of each block that they hand out or take
// back, and call the C runtime's own. A block counts whole from its allocation, touched or not. The
// pages that the module commits with VirtualAlloc count the same way, from their commit until they
// are decommitted or released.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/HeapCount.h"
#include "platform/Programs.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

using heap_count::HandedOut;
using heap_count::TakenBack;

constexpr char kRuntime[] = "msvcrt.dll";
constexpr std::u16string_view kRuntimeName = u"msvcrt.dll";
constexpr char kKernel[] = "kernel32.dll";

// The C runtime's own functions, which the counting ones call.
struct Runtime {
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
  char* (*strdup)(const char*);
  size_t (*msize)(void*);
};

template <typename Function>
void Find(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (function == nullptr) throw EOSError(GetLastError());
}

// Made by CountHeapOf before any import leads to the counting functions.
const Runtime& TheRuntime() {
  static const Runtime runtime = [] {
    const HMODULE module = GetModuleHandleA(kRuntime);
    if (module == nullptr) throw EOSError(GetLastError());
    Runtime found{};
    Find(module, "malloc", found.malloc);
    Find(module, "calloc", found.calloc);
    Find(module, "realloc", found.realloc);
    Find(module, "free", found.free);
    Find(module, "_strdup", found.strdup);
    Find(module, "_msize", found.msize);
    return found;
  }();
  return runtime;
}

void* Counted(void* block) {
  if (block != nullptr) HandedOut(TheRuntime().msize(block));
  return block;
}

void* CountingMalloc(size_t size) { return Counted(TheRuntime().malloc(size)); }

void* CountingCalloc(size_t count, size_t size) {
  return Counted(TheRuntime().calloc(count, size));
}

char* CountingStrdup(const char* text) {
  return static_cast<char*>(Counted(TheRuntime().strdup(text)));
}

void CountingFree(void* block) {
  if (block != nullptr) TakenBack(TheRuntime().msize(block));
  TheRuntime().free(block);
}

// A block that moves is held twice for a moment, and the peak shows that.
void* CountingRealloc(void* block, size_t size) {
  if (block == nullptr) return CountingMalloc(size);
  const size_t before = TheRuntime().msize(block);
  void* const moved = TheRuntime().realloc(block, size);
  if (moved == nullptr) {
    // For a size of 0 the block was given back; otherwise it stays as it was.
    if (size == 0) TakenBack(before);
    return nullptr;
  }
  const size_t after = TheRuntime().msize(moved);
  if (moved != block) {
    HandedOut(after);
    TakenBack(before);
  } else if (after > before) {
    HandedOut(after - before);
  } else {
    TakenBack(before - after);
  }
  return moved;
}

// The system's own functions for address space.
struct AddressSpace {
  LPVOID(WINAPI* alloc)(LPVOID, SIZE_T, DWORD, DWORD);
  BOOL(WINAPI* free)(LPVOID, SIZE_T, DWORD);
};

const AddressSpace& TheAddressSpace() {
  static const AddressSpace functions = [] {
    const HMODULE module = GetModuleHandleA(kKernel);
    if (module == nullptr) throw EOSError(GetLastError());
    AddressSpace found{};
    Find(module, "VirtualAlloc", found.alloc);
    Find(module, "VirtualFree", found.free);
    return found;
  }();
  return functions;
}

// The committed bytes of the pages that [at, at + bytes) touches; with no bytes, of the whole
// reservation that begins at `at`.
size_t CommittedIn(const void* at, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  const auto address = reinterpret_cast<uintptr_t>(at);
  const uintptr_t end = bytes == 0 ? UINTPTR_MAX : (address + bytes + kPage - 1) / kPage * kPage;
  size_t committed = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (uintptr_t next = address; next < end;) {
    if (VirtualQuery(reinterpret_cast<const void*>(next), &region, sizeof region) == 0 ||
        region.State == MEM_FREE || (bytes == 0 && region.AllocationBase != at)) {
      break;
    }
    // The first region begins at the page of `at`.
    const auto regionStart = reinterpret_cast<uintptr_t>(region.BaseAddress);
    const uintptr_t regionEnd = std::min<uintptr_t>(regionStart + region.RegionSize, end);
    if (region.State == MEM_COMMIT) committed += regionEnd - regionStart;
    next = regionEnd;
  }
  return committed;
}

LPVOID WINAPI CountingVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection) {
  const bool commits = (type & MEM_COMMIT) != 0;
  const size_t before = commits && address != nullptr ? CommittedIn(address, size) : 0;
  void* const result = TheAddressSpace().alloc(address, size, type, protection);
  if (result != nullptr && commits) {
    HandedOut(CommittedIn(address != nullptr ? address : result, size) - before);
  }
  return result;
}

// Whether it releases or decommits, nothing of the range stays committed.
BOOL WINAPI CountingVirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  const size_t before = CommittedIn(address, (type & MEM_RELEASE) != 0 ? 0 : size);
  const BOOL freed = TheAddressSpace().free(address, size, type);
  if (freed) TakenBack(before);
  return freed;
}

// What lies at `offset` from the start of the loaded image.
template <typename T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

// Calls `visit` with the name and the import table's entry of each function that `module` imports
// by name from `library`.
template <typename Visit>
void ForEachImport(HMODULE module, const char* library, const Visit& visit) {
  const auto* nt = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (const auto* imported = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
       imported->Name != 0; ++imported) {
    // Without the names, an entry cannot be told from another.
    if (lstrcmpiA(At<char>(module, imported->Name), library) != 0 ||
        imported->OriginalFirstThunk == 0) {
      continue;
    }
    auto* entry = At<IMAGE_THUNK_DATA>(module, imported->FirstThunk);
    for (const auto* name = At<IMAGE_THUNK_DATA>(module, imported->OriginalFirstThunk);
         name->u1.AddressOfData != 0; ++name, ++entry) {
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      const auto offset = static_cast<DWORD>(name->u1.AddressOfData);
      visit(std::string_view(At<IMAGE_IMPORT_BY_NAME>(module, offset)->Name), entry->u1.Function);
    }
  }
}

// The module may be calling through the entry meanwhile, and reads either function whole.
void PointAt(ULONGLONG& entry, ULONGLONG function) {
  DWORD protection = 0;
  Check(VirtualProtect(&entry, sizeof entry, PAGE_READWRITE, &protection));
  std::atomic_ref<ULONGLONG>(entry).store(function);
  Check(VirtualProtect(&entry, sizeof entry, protection, &protection));
}

}  // namespace

void CountHeapOf(std::u16string_view moduleName) {
  const HMODULE module = GetModuleHandleW(Wide(moduleName).c_str());
  if (module == nullptr) {
    throw Exception(
        Concat(u"Cannot count the heap of ", moduleName, u": ", SystemErrorText(GetLastError())));
  }
  const struct {
    const char* library;
    std::string_view name;
    ULONGLONG function;
  } replacements[] = {
      {kRuntime, "malloc", reinterpret_cast<ULONGLONG>(&CountingMalloc)},
      {kRuntime, "calloc", reinterpret_cast<ULONGLONG>(&CountingCalloc)},
      {kRuntime, "realloc", reinterpret_cast<ULONGLONG>(&CountingRealloc)},
      {kRuntime, "free", reinterpret_cast<ULONGLONG>(&CountingFree)},
      {kRuntime, "_strdup", reinterpret_cast<ULONGLONG>(&CountingStrdup)},
      {kKernel, "VirtualAlloc", reinterpret_cast<ULONGLONG>(&CountingVirtualAlloc)},
      {kKernel, "VirtualFree", reinterpret_cast<ULONGLONG>(&CountingVirtualFree)},
  };
  // Before any entry leads to the counting functions.
  TheRuntime();
  TheAddressSpace();
  bool counted = false;
  for (const char* library : {kRuntime, kKernel}) {
    ForEachImport(module, library, [&](std::string_view name, ULONGLONG& entry) {
      for (const auto& replacement : replacements) {
        if (replacement.library != library || name != replacement.name) continue;
        // A second call finds the entry counting already.
        if (entry != replacement.function) PointAt(entry, replacement.function);
        // A module may commit nothing, but it takes from the heap.
        counted = counted || library == kRuntime;
      }
    });
  }
  if (!counted) {
    throw Exception(Concat(u"Cannot count the heap of ", moduleName,
                           u": it takes nothing from the heap of ", kRuntimeName));
  }
  heap_count::RestartPeak();
}

}  // namespace platform
