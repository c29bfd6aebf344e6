// The log that all programs of the framework on this machine share.
#pragma once

#include <string>
#include <string_view>

namespace services {

// Used when the setting is empty or holds an unexpanded variable.
std::u16string DefaultSharedLogFolder();

// With its delimiter. The first call reads the setting and creates the folder, and raises when the
// configuration cannot be found. The text lives until FinalizeServices. Safe on any thread.
const std::u16string& GetConnLayerSharedLogFolder();

// Sends this module's log there, or to another folder that exists.
void StartSharedLog(std::u16string_view folder = GetConnLayerSharedLogFolder());

void FinalizeSharedLog();

}  // namespace services
