// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Error.h"

namespace platform {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fFd(fd) {}
  Descriptor(Descriptor&& other) noexcept : fFd(std::exchange(other.fFd, -1)) {}
  Descriptor& operator=(Descriptor other) noexcept {
    std::swap(fFd, other.fFd);
    return *this;
  }
  ~Descriptor() {
    if (fFd < 0) return;
    const int error = errno;  // which may be the reason why the descriptor is given up
    close(fFd);
    errno = error;
  }

  explicit operator bool() const { return fFd >= 0; }
  int Get() const { return fFd; }
  int Release() { return std::exchange(fFd, -1); }

 private:
  int fFd = -1;
};

// The result of a system call, unless that is negative: then raises EOSError.
template <typename Result>
Result Checked(Result result) {
  if (result < 0) throw EOSError(errno);
  return result;
}

// Makes a system call again for as long as signals interrupt it.
template <typename Call>
auto Uninterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace platform
