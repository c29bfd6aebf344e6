// The library's three exports. vlrunner.def and vlrunner.map keep everything else inside.
#include "vlrun/isapi/isaBindRunner.h"

using platform::isapi::Bool;

extern "C" {

Bool GetExtensionVersion(platform::isapi::HSE_VERSION_INFO* version) {
  return vlrun::isapi::GetExtensionVersion(version);
}

platform::isapi::HseStatus HttpExtensionProc(platform::isapi::EXTENSION_CONTROL_BLOCK* block) {
  return vlrun::isapi::HttpExtensionProc(block);
}

Bool TerminateExtension(uint32_t flags) { return vlrun::isapi::TerminateExtension(flags); }

}  // extern "C"
