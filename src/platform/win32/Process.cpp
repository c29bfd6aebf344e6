#include "platform/Process.h"

#include <array>

#include "platform/win32/Handle.h"
#include "platform/win32/Wide.h"

// The linker puts this at the start of each module.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace platform {
namespace {

HMODULE ThisModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

std::u16string FileNameOfModule(HMODULE module) {
  constexpr DWORD kLongestPath = 32768;
  std::wstring name(kLongestPath, L'\0');
  name.resize(GetModuleFileNameW(module, name.data(), kLongestPath));
  return FromWide(name);
}

}  // namespace

RunState ProcessRunState(uint32_t pid) {
  if (pid == 0) return RunState::NotRunning;
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) {
    return GetLastError() == ERROR_INVALID_PARAMETER ? RunState::NotRunning : RunState::Unknown;
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.get(), &exitCode)) return RunState::Unknown;
  return exitCode == STILL_ACTIVE ? RunState::Running : RunState::NotRunning;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

std::u16string CurrentUserName() {
  std::array<wchar_t, MAX_PATH + 1> name{};
  DWORD size = name.size();
  return GetUserNameW(name.data(), &size) ? FromWide(name.data()) : u"";
}

void RevertToProcessIdentity() { RevertToSelf(); }

std::u16string EnvironmentValue(std::u16string_view name) {
  const std::wstring wideName = Wide(name);
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    // Gives the length when the value fits, and the size that it needs otherwise.
    const auto capacity = static_cast<DWORD>(value.size());
    value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), capacity));
    if (value.size() < capacity) return FromWide(value);
  }
}

void SetEnvironmentValue(std::u16string_view name, std::u16string_view value) {
  SetEnvironmentVariableW(Wide(name).c_str(), value.empty() ? nullptr : Wide(value).c_str());
}

bool ModuleIsLibrary() { return ThisModule() != GetModuleHandleW(nullptr); }

uintptr_t ModuleHandle() { return reinterpret_cast<uintptr_t>(ThisModule()); }

const std::u16string& ModuleFileName() {
  static const std::u16string name = FileNameOfModule(ThisModule());
  return name;
}

const std::u16string& ProgramFileName() {
  static const std::u16string name = FileNameOfModule(nullptr);
  return name;
}

}  // namespace platform
