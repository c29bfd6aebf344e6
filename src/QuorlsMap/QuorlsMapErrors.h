// How the configuration library reports. What depends on the files on disk comes back as a text;
// misuse, a bad path and a key that cannot be activated raise EQuorlException.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "QuorlsMap/QuorlProjectOptions.h"
#include "platform/Error.h"
#include "platform/Format.h"

namespace quorl {

struct EQuorlException : platform::Exception {
  using Exception::Exception;
};

// What error texts may give away.
struct TErrorDetailAllowedSet {
  bool edFileNames = false;
  bool edFilePathsAndNames = false;
  bool edComponentNames = false;
  bool edMethodNames = false;

  bool operator==(const TErrorDetailAllowedSet&) const = default;
};

inline constexpr TErrorDetailAllowedSet kAllErrorDetail = {true, true, true, true};

// The result of an operation that explains its own failure. True when it succeeded.
struct TOutcome {
  std::u16string errorMsg;

  explicit operator bool() const { return errorMsg.empty(); }
};

// Who reports an error, as far as that may be told.
struct TErrorSource {
  std::u16string_view methodName;
  const TComponent* component = nullptr;

  TErrorSource LimitedTo(TErrorDetailAllowedSet detail) const;
};

// `message` behind the name of its source: the text of the exception that the next two raise.
std::u16string QuorlErrorText(std::u16string_view message, TErrorSource source);

[[noreturn]] void RaiseQuorlError(std::u16string_view message, TErrorSource source);
[[noreturn]] void RaiseQuorlErrorFmt(std::u16string_view format,
                                     std::initializer_list<platform::TextPiece> args,
                                     TErrorSource source);

// As much of `fileName` as `detail` allows, in double quotes; empty when that is nothing.
std::u16string FileNameDetail(std::u16string_view fileName, TErrorDetailAllowedSet detail);

}  // namespace quorl
