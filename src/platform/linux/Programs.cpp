#include "platform/Programs.h"

#include <dlfcn.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/HeapCount.h"
#include "platform/Text.h"
#include "platform/linux/NativePath.h"

namespace platform {
namespace {

// The number that follows `label` in the kernel's report on this process.
uint64_t StatusValue(std::string_view label) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(label)) return std::stoull(line.substr(label.size()));
  }
  return 0;
}

uint32_t CountDescriptors() {
  const auto count = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  return static_cast<uint32_t>(count - 1);  // the listing itself takes one
}

}  // namespace

constexpr std::u16string_view kProgramSuffix{};
constexpr std::u16string_view kLibrarySuffix = u".so";

std::vector<std::u16string> ProgramArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf16(argv[i]));
  return arguments;
}

std::u16string FullPathOf(std::u16string_view name) {
  return Utf16((std::filesystem::current_path() / NativePath(name)).lexically_normal().native());
}

Library::Library(std::u16string_view fileName)
    : fHandle(dlopen(Utf8(FullPathOf(fileName)).c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (fHandle == nullptr) {
    throw Exception(Concat(u"Cannot load ", fileName, u": ", Utf16(dlerror())));
  }
}

Library::~Library() { dlclose(fHandle); }

void* Library::FindExport(const char* name) const { return dlsym(fHandle, name); }

ResourceUsage CurrentResourceUsage() {
  constexpr uint64_t kKilobyte = 1024;
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  const heap_count::Counts heap = heap_count::Current();
  return {.cpuTime = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec),
          .residentBytes = StatusValue("VmRSS:") * kKilobyte,
          .peakResidentBytes = StatusValue("VmHWM:") * kKilobyte,
          .heapBytes = heap.now,
          .peakHeapBytes = heap.peak,
          .handles = CountDescriptors(),
          .threads = static_cast<uint32_t>(StatusValue("Threads:"))};
}

// The replaced operator new counts for every module already.
void CountHeapOf(std::u16string_view /*moduleName*/) { heap_count::RestartPeak(); }

}  // namespace platform

// The ASan of GCC 12 guesses where a loaded library's thread-local data lies. At some addresses it
// guesses wrong, and its leak check then crashes. This turns off the guess, and no check.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
