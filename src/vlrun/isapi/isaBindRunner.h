// What IIS calls. Loading the library does nothing; everything starts in GetExtensionVersion.
#pragma once

#include <cstdint>

#include "platform/Isapi.h"

namespace vlrun::isapi {

// Starts the runner, once for each loading of the library. False, with the reason in the log, when
// that fails.
platform::isapi::Bool GetExtensionVersion(platform::isapi::HSE_VERSION_INFO* version) noexcept;

// Serves one request, on any number of threads at once.
platform::isapi::HseStatus HttpExtensionProc(
    platform::isapi::EXTENSION_CONTROL_BLOCK* block) noexcept;

// Lets running calls finish, answers the requests that wait, and waits for the files that are being
// sent. Afterwards no thread and no socket of ours is left, and requests get HseStatus::Error.
platform::isapi::Bool TerminateExtension(uint32_t flags) noexcept;

}  // namespace vlrun::isapi
