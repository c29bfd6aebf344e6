/*
 * Answers questions about processes, the user, the environment and the loaded module with Linux
 * system and library calls. Text is UTF-8 on the system's side and UTF-16 on the caller's. Where a
 * name cannot be looked up, the result is an empty text or the unresolved name, not an exception.
 */
#include "platform/Process.h"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "platform/Text.h"
#include "platform/linux/Descriptor.h"

namespace platform {
namespace {

struct Module {
  void* base;
  const char* fileName;  // empty for the program
};

// Asks the loader which module holds the address of this very function, so the answer is the
// library or program that this code is linked into.
Module ThisModule() {
  Dl_info info{};
  link_map* entry = nullptr;
  dladdr1(reinterpret_cast<void*>(&ThisModule), &info, reinterpret_cast<void**>(&entry),
          RTLD_DL_LINKMAP);
  return {info.dli_fbase, entry != nullptr ? entry->l_name : ""};
}

std::u16string Resolved(const char* fileName) {
  std::array<char, PATH_MAX> full{};
  return Utf16(realpath(fileName, full.data()) != nullptr ? full.data() : fileName);
}

}  // namespace

// A process descriptor becomes readable when the process ends; kill(pid, 0) would count a zombie.
RunState ProcessRunState(uint32_t pid) {
  const Descriptor process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!process) {
    // A pid of 0, for example, gives EINVAL. Other errors, such as too many open files, say
    // nothing about the process.
    const bool noSuchProcess = errno == ESRCH || errno == EINVAL || errno == ENOENT;
    return noSuchProcess ? RunState::NotRunning : RunState::Unknown;
  }
  pollfd ended{.fd = process.Get(), .events = POLLIN};
  const int ready = Uninterrupted([&] { return poll(&ended, 1, 0); });
  if (ready < 0) return RunState::Unknown;
  return ready == 0 ? RunState::Running : RunState::NotRunning;
}

uint32_t CurrentProcessId() { return getpid(); }

// Remembered, because every use of a mutex asks.
uint32_t CurrentThreadId() {
  thread_local uint32_t id = 0;
  // 0 is no thread's id, so it marks one that has not been asked for yet.
  if (id == 0) id = gettid();
  return id;
}

std::u16string CurrentUserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> texts{};
  // `found` stays null when the user is unknown or the entry does not fit into `texts`.
  getpwuid_r(geteuid(), &entry, texts.data(), texts.size(), &found);
  return found != nullptr ? Utf16(found->pw_name) : u"";
}

void RevertToProcessIdentity() {}

std::u16string EnvironmentValue(std::u16string_view name) {
  const char* value = getenv(Utf8(name).c_str());
  return value != nullptr ? Utf16(value) : u"";
}

void SetEnvironmentValue(std::u16string_view name, std::u16string_view value) {
  // An empty value removes the variable, and EnvironmentValue gives an empty text for a missing
  // one.
  if (value.empty()) {
    unsetenv(Utf8(name).c_str());
  } else {
    setenv(Utf8(name).c_str(), Utf8(value).c_str(), /*replace=*/1);
  }
}

bool ModuleIsLibrary() { return *ThisModule().fileName != '\0'; }

uintptr_t ModuleHandle() { return reinterpret_cast<uintptr_t>(ThisModule().base); }

const std::u16string& ModuleFileName() {
  static const std::u16string name =
      ModuleIsLibrary() ? Resolved(ThisModule().fileName) : ProgramFileName();
  return name;
}

const std::u16string& ProgramFileName() {
  static const std::u16string name = Resolved("/proc/self/exe");
  return name;
}

}  // namespace platform
