/*
 * Keeps exception messages as UTF-8 for std::runtime_error, converts them back to UTF-16, and
 * words system errors from their codes.
 */
#include "platform/Error.h"

#include "platform/Format.h"
#include "platform/Text.h"

namespace platform {

Exception::Exception(std::u16string_view message) : std::runtime_error(Utf8(message)) {}

std::u16string MessageOf(const std::exception& error) { return Utf16(error.what()); }

EOSError::EOSError(uint32_t code)
    : Exception(Concat(u"System error ", code, u": ", SystemErrorText(code))), fErrorCode(code) {}

}  // namespace platform
