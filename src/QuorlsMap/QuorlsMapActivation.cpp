// The map's slots for active keys.
#include <algorithm>
#include <utility>

#include "Brask/ucFile.h"
#include "QuorlsMap/QuorlsMap.h"
#include "QuorlsMap/QuorlsMapMessages.h"

namespace quorl {
namespace {

using platform::Concat;

// Turns a request for a keyed file into an owned TQuorlKey in the slot vector fQuorlKeys, and
// finds or frees such slots by index. Either way of activating leaves its request in
// fLastKeyedDetail first, where AddKeyInternal reads it to refuse duplicates and build the key.
// The Doc variants then load the file and give the slot up again if that fails. A freed slot stays
// in the vector as null, so the indexes of the other keys do not move.
bool IsSameKey(const TQuorlKey& key, const TKeyedDetail& request, std::u16string_view fileName) {
  // A temporary request carries no group or key name, so its file alone identifies it, even
  // against ordinary keys.
  if (request.KeyBoxUsed == TKeyboxUsed::kuTemp) return key.KeyedFileName() == fileName;
  const TKeyedDetail& active = key.KeyedDetail();
  return active.KeyGroupName == request.KeyGroupName && active.KeyName == request.KeyName &&
         active.ContextUsage == request.ContextUsage &&
         active.ContextValue == request.ContextValue &&
         active.UserNameUsage == request.UserNameUsage &&
         active.UserNameValue == request.UserNameValue;
}

}  // namespace

TQuorlKey& TQuorlsMap::ActivateKey(std::u16string_view keyGroupName, std::u16string_view keyName,
                                   TContextUsage contextUsage, TUserNameUsage userNameUsage,
                                   std::u16string_view requiredRootNodeName,
                                   std::u16string_view defaultKeyedFileName) {
  TKeyedDetail request =
      Request(u"ActivateKey", TQuorlKeyType::ktFile, keyGroupName, keyName, contextUsage,
              userNameUsage, FromLocalKeyboxPath(defaultKeyedFileName));
  request.UserNameValue = fDefaultUserName;
  const std::u16string fileName = GetKeyedAttribute(std::move(request));
  // The lookup reports failure through the record; raising here keeps a failed request from taking
  // a slot.
  if (fLastKeyedDetail.ExceptionOccurred) {
    RaiseQuorlError(fLastKeyedDetail.ErrorMessage, Source(fLastKeyedDetail.CallingMethod));
  }
  return AddKeyInternal(fileName, requiredRootNodeName);
}

TQuorlKey& TQuorlsMap::ActivateTempKey(std::u16string_view keyedFileName,
                                       std::u16string_view requiredRootNodeName) {
  const std::u16string fileName = FromLocalKeyboxPath(keyedFileName);
  fLastKeyedDetail = Request(u"ActivateTempKey", TQuorlKeyType::ktFile, {}, {},
                             TContextUsage::cxOptional, TUserNameUsage::usrNone, fileName);
  // IsSameKey and AddKeyInternal branch on this mark, so it must be set before the call below.
  fLastKeyedDetail.KeyBoxUsed = TKeyboxUsed::kuTemp;
  return AddKeyInternal(fileName, requiredRootNodeName);
}

TQuorlXmlDoc* TQuorlsMap::ActivateKeyDoc(std::u16string_view keyGroupName,
                                         std::u16string_view keyName, TContextUsage contextUsage,
                                         TUserNameUsage userNameUsage,
                                         std::u16string_view requiredRootNodeName,
                                         std::u16string_view defaultKeyedFileName) {
  return LoadOrDeactivate(ActivateKey(keyGroupName, keyName, contextUsage, userNameUsage,
                                      requiredRootNodeName, defaultKeyedFileName));
}

TQuorlXmlDoc* TQuorlsMap::ActivateTempKeyDoc(std::u16string_view keyedFileName,
                                             std::u16string_view requiredRootNodeName) {
  return LoadOrDeactivate(ActivateTempKey(keyedFileName, requiredRootNodeName));
}

std::u16string TQuorlsMap::FromLocalKeyboxPath(std::u16string_view fileName) const {
  // An empty name stays empty so that AddKeyInternal still refuses it; with the folder in front it
  // would pass that test.
  if (fileName.empty() || brask::IsAbsolutePath(fileName)) return std::u16string(fileName);
  return Concat(fLocalKeyboxPath, fileName);
}

// Makes a key of the latest request.
TQuorlKey& TQuorlsMap::AddKeyInternal(std::u16string_view fileName,
                                      std::u16string_view requiredRootNodeName) {
  TKeyedDetail& request = fLastKeyedDetail;
  if (fileName.empty()) {
    RaiseQuorlErrorFmt(msg::kFileNameRequired, {request.CallingMethod}, Source(u"AddKeyInternal"));
  }
  for (const auto& key : fQuorlKeys) {
    if (key && IsSameKey(*key, request, fileName)) {
      RaiseQuorlError(msg::kKeyExists, Source(request.CallingMethod));
    }
  }

  // The first free slot is reused: with slots 0 to 2 and 1 deactivated, the next key gets index 1.
  // If building the key throws, the slot is still null and free for the next request.
  auto slot = std::find(fQuorlKeys.begin(), fQuorlKeys.end(), nullptr);
  if (slot == fQuorlKeys.end()) slot = fQuorlKeys.emplace(slot);
  const auto index = static_cast<int>(slot - fQuorlKeys.begin());
  // Set before the key is built, because the constructor is handed this record.
  if (request.KeyBoxUsed == TKeyboxUsed::kuTemp) request.tempKeyIndex = index;
  *slot = std::make_unique<TQuorlKey>(*this, index, fileName, requiredRootNodeName, request);
  fKeyLastError.clear();
  return **slot;
}

TQuorlXmlDoc* TQuorlsMap::LoadOrDeactivate(TQuorlKey& key) {
  if (key.KeyedFile().LoadFile()) return &key.KeyedFile();
  // Fetched first, because deactivating destroys the key together with its error text.
  fKeyLastError = key.KeyedFileLastError();
  DeactivateKey(key.KeyIndex());
  return nullptr;
}

TQuorlKey& TQuorlsMap::QuorlKeys(int index) const {
  constexpr std::u16string_view kMethod = u"GetQuorlKey";
  TQuorlKey* key = fQuorlKeys[SlotAt(index, kMethod)].get();
  if (!key) {
    RaiseQuorlErrorFmt(msg::kKeyDeactivated, {Concat(u"QuorlKeys[", index, u']')}, Source(kMethod));
  }
  return *key;
}

void TQuorlsMap::DeactivateKey(int index) { fQuorlKeys[SlotAt(index, u"DeactivateKey")].reset(); }

// Counts keys, not slots: with slot 1 of three empty it gives 2 although index 2 is in use, so it
// is no bound for a loop over indexes.
int TQuorlsMap::QuorlKeyCount() const {
  return static_cast<int>(std::count_if(fQuorlKeys.begin(), fQuorlKeys.end(),
                                        [](const auto& key) { return key != nullptr; }));
}

size_t TQuorlsMap::SlotAt(int index, std::u16string_view methodName) const {
  // The size comparison goes by mathematical value, so -1 would pass it and needs its own test. An
  // empty slot is in range, which is why QuorlKeys checks for null itself and deactivating twice
  // does nothing.
  if (index < 0 || std::cmp_greater_equal(index, fQuorlKeys.size())) {
    RaiseQuorlErrorFmt(msg::kIndexOutOfRange, {index, u"QuorlKeys[I]"}, Source(methodName));
  }
  return static_cast<size_t>(index);
}

}  // namespace quorl
