// From a key's name to its entry in a keybox.
#include <utility>

#include "Brask/ucPos.h"
#include "QuorlsMap/QuorlsMap.h"
#include "QuorlsMap/QuorlsMapMessages.h"

namespace quorl {
namespace {

using platform::Format;
using xml::TWideXmlNode;
using enum TContextUsage;
using enum TUserNameUsage;

// Null when the keybox has no entry for the request; otherwise `detail` tells what it matched on.
const TWideXmlNode* FindKeyNode(TQuorlXmlDoc& keybox, TKeyedDetail& detail) {
  TWideXmlNode* group =
      keybox.QNode(nullptr, {u"KeyGroups/KeyGroup", u"@name", detail.KeyGroupName}, cxNone);
  if (!group) return nullptr;

  const auto findForUser = [&](std::u16string_view userName) {
    const std::u16string xpath = XPathFromParts({u"Keys", KeyEntryNames(detail.KeyType).element,
                                                 u"@name", detail.KeyName, u"@username", userName});
    if (detail.ContextUsage == cxNone) return keybox.QNodeCommon(group, xpath, false);
    return keybox.QCNodeCommon(group, xpath, detail.ContextUsage, detail.ContextValue, false);
  };
  const bool byUser = detail.UserNameUsage != usrNone;
  const TWideXmlNode* entry = byUser ? findForUser(detail.UserNameValue) : nullptr;
  if (!entry && detail.UserNameUsage != usrRequired) entry = findForUser({});
  if (!entry) return nullptr;

  detail.ContextUsed = keybox.LastNodeContextUsed();
  detail.UserNameUsed =
      byUser && brask::SameText(entry->AttributeByName(u"username"), detail.UserNameValue);
  return entry;
}

std::u16string NotFoundText(const TKeyedDetail& detail, bool searchedLocal, bool searchedBranch) {
  const std::u16string searched = platform::Concat(
      searchedLocal ? u"LocalKeybox" : u"", searchedLocal && searchedBranch ? u" and " : u"",
      searchedBranch ? u"BranchKeybox" : u"", u" (and DefaultKeyedFileName=\"\"");
  return Format(msg::kNodeNotFound, detail.KeyDesc(), searched);
}

}  // namespace

std::u16string TQuorlsMap::KeyedFileName(std::u16string_view keyGroupName,
                                         std::u16string_view keyName, TContextUsage contextUsage,
                                         TUserNameUsage userNameUsage,
                                         std::u16string_view defaultFileName) {
  return GetKeyedAttribute(Request(u"KeyedFileName", TQuorlKeyType::ktFile, keyGroupName, keyName,
                                   contextUsage, userNameUsage, defaultFileName));
}

std::u16string TQuorlsMap::KeyedFolder(std::u16string_view keyGroupName,
                                       std::u16string_view keyName, TContextUsage contextUsage,
                                       TUserNameUsage userNameUsage,
                                       std::u16string_view defaultFolderName) {
  return GetKeyedAttribute(Request(u"KeyedFolder", TQuorlKeyType::ktFolder, keyGroupName, keyName,
                                   contextUsage, userNameUsage, defaultFolderName));
}

std::u16string TQuorlsMap::KeyedValue(std::u16string_view keyGroupName, std::u16string_view keyName,
                                      TContextUsage contextUsage, TUserNameUsage userNameUsage,
                                      std::u16string_view defaultValue) {
  return GetKeyedAttribute(Request(u"KeyedValue", TQuorlKeyType::ktValue, keyGroupName, keyName,
                                   contextUsage, userNameUsage, defaultValue));
}

TKeyedDetail TQuorlsMap::Request(std::u16string_view callingMethod, TQuorlKeyType keyType,
                                 std::u16string_view keyGroupName, std::u16string_view keyName,
                                 TContextUsage contextUsage, TUserNameUsage userNameUsage,
                                 std::u16string_view defaultValue) const {
  return {.KeyGroupName = std::u16string(keyGroupName),
          .KeyType = keyType,
          .KeyName = std::u16string(keyName),
          .ContextUsage = contextUsage,
          .ContextValue = fDefaultMapContext,
          .UserNameUsage = userNameUsage,
          .DefaultValue = std::u16string(defaultValue),
          .CallingMethod = callingMethod};
}

std::u16string TQuorlsMap::GetKeyedAttribute(TKeyedDetail request) {
  fLastKeyedDetail = std::move(request);
  fKeyLastError.clear();
  try {
    return ResolveKey(fLastKeyedDetail);
  } catch (const EQuorlException& error) {
    // A name that makes no valid path.
    return FailLookup(platform::MessageOf(error));
  }
}

// A key that is not configured may be asked for at every request, so failing here raises nothing.
std::u16string TQuorlsMap::ResolveKey(TKeyedDetail& detail) {
  const auto fail = [&](std::u16string_view message) {
    return FailLookup(QuorlErrorText(message, Source(detail.CallingMethod)));
  };
  if (detail.KeyGroupName.empty() || detail.KeyName.empty()) {
    return FailLookup(QuorlErrorText(Format(msg::kGroupAndNameRequired, detail.CallingMethod),
                                     Source(u"GetKeyedAttribute")));
  }

  const std::pair<TQuorlXmlDoc*, TKeyboxUsed> keyboxes[] = {
      {fLocalKeybox.xml.get(), TKeyboxUsed::kuLocalKeybox},
      {fBranchKeybox.xml.get(), TKeyboxUsed::kuBranchKeybox}};
  for (const auto& [keybox, which] : keyboxes) {
    const TWideXmlNode* entry = keybox ? FindKeyNode(*keybox, detail) : nullptr;
    if (!entry) continue;
    detail.KeyBoxUsed = which;
    const std::u16string_view attribute = KeyEntryNames(detail.KeyType).attribute;
    std::u16string value = keybox->ExpandVarsIn(entry->AttributeByName(attribute));
    if (!value.empty()) return value;
    return fail(entry->HasAttribute(attribute) ? msg::kAttributeEmpty : msg::kAttributeMissing);
  }

  if (!detail.DefaultValue.empty()) return detail.DefaultValue;
  if (!LocalKeyboxXmlOK() && !BranchKeyboxXmlOK()) {
    // A file that is there but broken is named with the reason, not said to be missing.
    const bool anyExists = LocalKeyboxExists() || BranchKeyboxExists();
    return fail(Format(anyExists ? msg::kNoUsableKeybox : msg::kNoKeybox, BranchKeyboxWarnings(),
                       LocalKeyboxWarnings()));
  }
  return fail(NotFoundText(detail, LocalKeyboxXmlOK(), BranchKeyboxXmlOK()));
}

// Records why the latest request failed, in KeyLastError and LastKeyedDetail, and gives its empty
// result.
std::u16string TQuorlsMap::FailLookup(std::u16string_view errorText) {
  fKeyLastError =
      Format(u"Error accessing key \"%s\"\r\n%s", fLastKeyedDetail.KeyDesc(), errorText);
  fLastKeyedDetail.ExceptionOccurred = true;
  fLastKeyedDetail.ErrorMessage = fKeyLastError;
  return {};
}

}  // namespace quorl
