// This process, this module, and whether other processes run. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class RunState : int32_t { Unknown = -1, NotRunning = 0, Running = 1 };

// A process that has ended does not run, even while its parent has not yet collected it. Id 0 is
// no process.
RunState ProcessRunState(uint32_t pid);

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

// The account that the calling thread runs as; empty when the system cannot tell.
std::u16string CurrentUserName();

// Ends any impersonation on the calling thread. Nothing to do on Linux.
void RevertToProcessIdentity();

// Empty when the variable is not set.
std::u16string EnvironmentValue(std::u16string_view name);
// An empty value removes the variable. Not safe while other threads read the environment.
void SetEnvironmentValue(std::u16string_view name, std::u16string_view value);

// "The module" is the library or program that this code is linked into.
bool ModuleIsLibrary();
uintptr_t ModuleHandle();
const std::u16string& ModuleFileName();
const std::u16string& ProgramFileName();

}  // namespace platform
