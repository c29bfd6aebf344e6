/*
 * Passes errno through as an unsigned code, and words such codes by the generic category, whose
 * values are errno's own.
 */
#include "platform/Error.h"

#include <cerrno>
#include <system_error>

#include "platform/Text.h"

namespace platform {

uint32_t SystemErrorCode() { return static_cast<uint32_t>(errno); }

void SetSystemErrorCode(uint32_t code) { errno = static_cast<int>(code); }

std::u16string SystemErrorText(uint32_t code) {
  return Utf16(std::generic_category().message(static_cast<int>(code)));
}

}  // namespace platform
