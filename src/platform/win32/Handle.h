// A kernel handle that closes itself.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/Error.h"

namespace platform {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    const DWORD error = GetLastError();  // which may be the reason why the handle is given up
    CloseHandle(handle);
    SetLastError(error);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Raises EOSError for the last error unless the call succeeded.
inline void Check(BOOL succeeded) {
  if (!succeeded) throw EOSError(GetLastError());
}

// Takes over the result of a call that makes a handle. Raises EOSError when that failed.
inline OwnedHandle Own(HANDLE handle) {
  Check(handle != nullptr && handle != INVALID_HANDLE_VALUE);
  return OwnedHandle(handle);
}

}  // namespace platform
