// One request for a key, and what came of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorlsMap/QuorlsMapXPath.h"

namespace quorl {

enum class TQuorlKeyType { ktFile, ktFolder, ktValue };
enum class TContextType { cxDefault, cxCustom };
enum class TUserNameType { usrDefault, usrCustom };
enum class TUserNameUsage { usrNone, usrOptional, usrRequired };
enum class TKeyboxUsed { kuNone, kuBranchKeybox, kuLocalKeybox, kuTemp };

inline constexpr std::u16string_view kKeyboxRootName = u"QMKeybox";
inline constexpr std::u16string_view kContextAttributeID = u"context";

// How a keybox writes the entries of one type of key.
struct TKeyEntryNames {
  std::u16string_view element;
  std::u16string_view attribute;
};

TKeyEntryNames KeyEntryNames(TQuorlKeyType type);

struct TKeyedDetail {
  std::u16string KeyGroupName;
  TQuorlKeyType KeyType = TQuorlKeyType::ktFile;
  std::u16string KeyName;
  TContextType ContextType = TContextType::cxDefault;
  TContextUsage ContextUsage = TContextUsage::cxNone;
  std::u16string ContextValue;
  TUserNameType UserNameType = TUserNameType::usrDefault;
  TUserNameUsage UserNameUsage = TUserNameUsage::usrNone;
  std::u16string UserNameValue;
  std::u16string DefaultValue;
  std::u16string_view CallingMethod;  // a literal

  TKeyboxUsed KeyBoxUsed = TKeyboxUsed::kuNone;
  bool ContextUsed = false;
  bool UserNameUsed = false;
  std::optional<int> tempKeyIndex;  // the slot of a temporary key
  bool ExceptionOccurred = false;
  std::u16string ErrorMessage;

  // For messages: the entry that was found, or else the request.
  std::u16string KeyDesc() const;
};

}  // namespace quorl
