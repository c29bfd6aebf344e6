#include "platform/Programs.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include "platform/Format.h"
#include "platform/HeapCount.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

std::chrono::nanoseconds DurationOf(FILETIME time) {
  constexpr std::chrono::nanoseconds kTick(100);
  return ((int64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime) * kTick;
}

uint32_t CountThreads() {
  const OwnedHandle snapshot = Own(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{.dwSize = sizeof entry};
  for (BOOL found = Process32FirstW(snapshot.get(), &entry); found;
       found = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) return entry.cntThreads;
  }
  return 0;
}

// Splits a command line as the C runtime does: the program's name ends at the next quote if it
// starts with one, and at a blank otherwise. In an argument, backslashes count only in front of a
// quote, where each pair gives one and an odd one out makes the quote literal; a pair of quotes
// inside quotes gives one.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  const auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  size_t i = 0;
  if (!line.empty() && line[0] == u'"') {
    i = line.find(u'"', 1);
    i = i == line.npos ? line.size() : i + 1;
  }
  while (i < line.size() && !isBlank(line[i])) ++i;

  std::vector<std::u16string> arguments;
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return arguments;
    std::u16string& argument = arguments.emplace_back();
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      if (line[i] != u'\\' && line[i] != u'"') {
        argument += line[i++];
        continue;
      }
      size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
      if (i == line.size() || line[i] != u'"') {
        argument.append(backslashes, u'\\');
        continue;
      }
      argument.append(backslashes / 2, u'\\');
      if (backslashes % 2 == 1) {
        argument += u'"';
      } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        argument += u'"';
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    }
  }
}

}  // namespace

constexpr std::u16string_view kProgramSuffix = u".exe";
constexpr std::u16string_view kLibrarySuffix = u".dll";

// The arguments of main have been narrowed to the ANSI code page.
std::vector<std::u16string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  return SplitCommandLine(FromWide(GetCommandLineW()));
}

std::u16string FullPathOf(std::u16string_view name) {
  const std::wstring relative = name.empty() ? L".\\" : Wide(name);
  std::wstring full(GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(relative.c_str(), full.size(), full.data(), nullptr));
  Check(!full.empty());
  return FromWide(full);
}

Library::Library(std::u16string_view fileName)
    : fHandle(LoadLibraryW(Wide(FullPathOf(fileName)).c_str())) {
  if (fHandle == nullptr) {
    throw Exception(Concat(u"Cannot load ", fileName, u": ", SystemErrorText(GetLastError())));
  }
}

Library::~Library() { FreeLibrary(static_cast<HMODULE>(fHandle)); }

void* Library::FindExport(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(fHandle), name));
}

ResourceUsage CurrentResourceUsage() {
  const HANDLE process = GetCurrentProcess();
  FILETIME created{}, ended{}, kernel{}, user{};
  GetProcessTimes(process, &created, &ended, &kernel, &user);
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(process, &memory, sizeof memory);
  DWORD handles = 0;
  GetProcessHandleCount(process, &handles);
  const heap_count::Counts heap = heap_count::Current();
  return {.cpuTime = DurationOf(kernel) + DurationOf(user),
          .residentBytes = memory.WorkingSetSize,
          .peakResidentBytes = memory.PeakWorkingSetSize,
          .heapBytes = heap.now,
          .peakHeapBytes = heap.peak,
          .handles = handles,
          .threads = CountThreads()};
}

}  // namespace platform
