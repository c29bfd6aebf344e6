// Settings that are read once for the process. Safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace vlrun {

// The runner's RequestValidation setting. The first runner ID asked decides.
bool RequestValidationCached(std::u16string_view runnerID);

// The folder of the session files, with its delimiter: read anew, and as it was first read.
std::u16string ReadSessionFolder();
std::u16string SessionFolderCached();

// Returns the state of all the runUtil files to its first values. No request may be running.
void FinalizeRunUtil();

}  // namespace vlrun
