#include "platform/Error.h"

#include <windows.h>

#include <array>

#include "platform/Text.h"
#include "platform/win32/Wide.h"

namespace platform {

uint32_t SystemErrorCode() { return GetLastError(); }

void SetSystemErrorCode(uint32_t code) { SetLastError(code); }

std::u16string SystemErrorText(uint32_t code) {
  // The widest width turns the line breaks of the text into blanks.
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  std::array<wchar_t, 1024> buffer;
  const DWORD size =
      FormatMessageW(kFlags, nullptr, code, 0, buffer.data(), buffer.size(), nullptr);
  if (size == 0) return u"Unknown error";
  return std::u16string(Trim(FromWide({buffer.data(), size})));
}

}  // namespace platform
