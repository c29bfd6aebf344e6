// Where the runner, the hub and the applications meet. Safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace services {

// The shared memory in which the hub publishes its port and then its process id, 32 bits each.
inline constexpr std::u16string_view kListenBlockName = u"Global\\listen-brontle.pid";
inline constexpr size_t kListenBlockSize = 128;

// The folder of request and reply files, with its delimiter. The first call reads the setting and
// creates the folder, and raises when the configuration cannot be found. The text lives until
// FinalizeServices.
const std::u16string& GetIPCFolder();

// Used when the setting is empty or holds an unexpanded variable.
std::u16string DefaultIPCFolder();

void FinalizeIPCFolder();

}  // namespace services
