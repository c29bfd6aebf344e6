#include "Brask/ucSystem.h"

#include "platform/Error.h"
#include "platform/Format.h"

namespace brask {

using platform::RunState;

std::u16string LastErrorText() {
  const uint32_t code = platform::SystemErrorCode();
  if (code == 0) return {};
  return platform::Concat(code, u": ", platform::SystemErrorText(code));
}

bool IsProcessRunning(uint32_t pid) { return GetProcessRunState(pid) != RunState::NotRunning; }

}  // namespace brask
