// The exceptions that the whole system shares, and the calling thread's last system error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Base of every exception of ours. what() is the message in UTF-8.
class Exception : public std::runtime_error {
 public:
  explicit Exception(std::u16string_view message);
};

// The message of any exception.
std::u16string MessageOf(const std::exception& error);

// A call broke the rules of an interface.
struct EAssertionFailed : Exception {
  using Exception::Exception;
};

// A text is not the number or date that it should be.
struct EConvertError : Exception {
  using Exception::Exception;
};

// An index lies outside its list.
struct ERangeError : Exception {
  using Exception::Exception;
};

struct EStreamError : Exception {
  using Exception::Exception;
};

// A file cannot be created or opened.
struct EFileStreamError : EStreamError {
  using EStreamError::EStreamError;
};

// What a stream holds is not well formed.
struct EFilerError : EStreamError {
  using EStreamError::EStreamError;
};

struct EReadError : EStreamError {
  using EStreamError::EStreamError;
};

struct EWriteError : EStreamError {
  using EStreamError::EStreamError;
};

// A system call failed. The message names the code and gives the system's text for it.
class EOSError : public Exception {
 public:
  explicit EOSError(uint32_t code);
  uint32_t ErrorCode() const { return fErrorCode; }

 private:
  uint32_t fErrorCode;
};

// The calling thread's last error: GetLastError on Windows, errno on Linux. It is shared with the
// program that loaded us, which reports the failures of its callbacks through it.
uint32_t SystemErrorCode();
void SetSystemErrorCode(uint32_t code);

// The system's text for an error code, on one line.
std::u16string SystemErrorText(uint32_t code);

}  // namespace platform
