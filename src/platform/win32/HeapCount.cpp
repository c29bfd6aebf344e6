// Counts what one module takes from the C runtime's heap: the entries of its import table for the
// heap's functions are pointed at ones that count the size of each block that they hand out or take
// back, and call the C runtime's own. A block counts whole from its allocation, touched or not.
#include <windows.h>

#include <atomic>
#include <cstddef>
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

// What lies at `offset` from the start of the loaded image.
template <typename T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

// Calls `visit` with the name and the import table's entry of each function that `module` imports
// by name from the C runtime.
template <typename Visit>
void ForEachRuntimeImport(HMODULE module, const Visit& visit) {
  const auto* nt = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (const auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
       library->Name != 0; ++library) {
    // Without the names, an entry cannot be told from another.
    if (lstrcmpiA(At<char>(module, library->Name), kRuntime) != 0 ||
        library->OriginalFirstThunk == 0) {
      continue;
    }
    auto* entry = At<IMAGE_THUNK_DATA>(module, library->FirstThunk);
    for (const auto* name = At<IMAGE_THUNK_DATA>(module, library->OriginalFirstThunk);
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
    std::string_view name;
    ULONGLONG function;
  } replacements[] = {
      {"malloc", reinterpret_cast<ULONGLONG>(&CountingMalloc)},
      {"calloc", reinterpret_cast<ULONGLONG>(&CountingCalloc)},
      {"realloc", reinterpret_cast<ULONGLONG>(&CountingRealloc)},
      {"free", reinterpret_cast<ULONGLONG>(&CountingFree)},
      {"_strdup", reinterpret_cast<ULONGLONG>(&CountingStrdup)},
  };
  TheRuntime();  // before any entry leads to the counting functions
  bool counted = false;
  ForEachRuntimeImport(module, [&](std::string_view name, ULONGLONG& entry) {
    for (const auto& replacement : replacements) {
      if (name != replacement.name) continue;
      // A second call finds the entry counting already.
      if (entry != replacement.function) PointAt(entry, replacement.function);
      counted = true;
    }
  });
  if (!counted) {
    throw Exception(Concat(u"Cannot count the heap of ", moduleName,
                           u": it takes nothing from the heap of ", kRuntimeName));
  }
  heap_count::RestartPeak();
}

}  // namespace platform
