// Says which file, folder or value a key of a configuration branch stands for.
//
// The answer comes from two files named QMKeybox.xml: the local one, beside this module, and the
// branch's, under the folder that the environment variable QuorlsMap names. The local one wins. A
// map reads them when it is made and at each Reset, and shares nothing with other maps. One thread
// at a time uses a map, its keys and their documents.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlsMap/QuorlsMapDoc.h"
#include "QuorlsMap/QuorlsMapKey.h"
#include "QuorlsMap/QuorlsMapKeyedDetail.h"

namespace quorl {

enum class TLocalKeyboxLocation { klExecutablePath, klLibraryPath, klCustom };

// With its delimiter; empty when the environment does not name it.
std::u16string GetQuorlsMapRootFolder();

class TQuorlsMap : public TComponent {
 public:
  // None of these raises for a missing or broken keybox; see its Warnings. With `projectOptions`,
  // which must outlive it, the map is being designed and takes the project's file for its module.
  explicit TQuorlsMap(const TComponent* owner = nullptr,
                      const IQuorlProjectOptions* projectOptions = nullptr);
  static TQuorlsMap CreateForBranch(std::u16string_view quorlBranch,
                                    const TComponent* owner = nullptr);
  static TQuorlsMap CreateForService(std::u16string_view quorlBranch,
                                     std::u16string_view localKeyboxPrefix,
                                     const TComponent* owner = nullptr);
  ~TQuorlsMap();

  // Deactivates all keys, and reads the root folder, the context and the keyboxes again.
  void Reset();

  // ---- Lookups. They never raise: a failure gives an empty text and sets KeyLastError. A default
  // that is not empty stands in for a key that no keybox holds.

  std::u16string KeyedFileName(std::u16string_view keyGroupName, std::u16string_view keyName,
                               TContextUsage contextUsage, TUserNameUsage userNameUsage,
                               std::u16string_view defaultFileName = {});
  std::u16string KeyedFolder(std::u16string_view keyGroupName, std::u16string_view keyName,
                             TContextUsage contextUsage, TUserNameUsage userNameUsage,
                             std::u16string_view defaultFolderName = {});
  std::u16string KeyedValue(std::u16string_view keyGroupName, std::u16string_view keyName,
                            TContextUsage contextUsage, TUserNameUsage userNameUsage,
                            std::u16string_view defaultValue = {});

  // Both describe the latest request only.
  const std::u16string& KeyLastError() const { return fKeyLastError; }
  const TKeyedDetail& LastKeyedDetail() const { return fLastKeyedDetail; }

  // ---- Active keys. The map owns them and their documents, until they are deactivated or it is
  // reset. Activation raises EQuorlException when the key cannot be resolved or is active already.
  // A temporary key names its file itself. A relative name that the caller gives counts from
  // LocalKeyboxPath; one from a keybox is used as it is written there.

  TQuorlKey& ActivateKey(std::u16string_view keyGroupName, std::u16string_view keyName,
                         TContextUsage contextUsage, TUserNameUsage userNameUsage,
                         std::u16string_view requiredRootNodeName,
                         std::u16string_view defaultKeyedFileName = {});
  TQuorlKey& ActivateTempKey(std::u16string_view keyedFileName,
                             std::u16string_view requiredRootNodeName);

  // These also load the document. Null when that fails: the key is gone, and KeyLastError says why.
  TQuorlXmlDoc* ActivateKeyDoc(std::u16string_view keyGroupName, std::u16string_view keyName,
                               TContextUsage contextUsage, TUserNameUsage userNameUsage,
                               std::u16string_view requiredRootNodeName,
                               std::u16string_view defaultKeyedFileName = {});
  TQuorlXmlDoc* ActivateTempKeyDoc(std::u16string_view keyedFileName,
                                   std::u16string_view requiredRootNodeName);

  // Both raise for an index without slot; QuorlKeys also for a slot that is free.
  TQuorlKey& QuorlKeys(int index) const;
  void DeactivateKey(int index);
  void DeactivateAllKeys() { fQuorlKeys.clear(); }
  int QuorlKeyCount() const;

  // ---- Where the keyboxes are. A change resets the map, and raises while keys are active.

  const std::u16string& QuorlBranch() const { return fQuorlBranch; }  // as in a\b\, or empty
  void SetQuorlBranch(std::u16string_view branch);
  const std::u16string& LocalKeyboxPrefix() const { return fLocalKeyboxPrefix; }
  void SetLocalKeyboxPrefix(std::u16string_view prefix);
  bool LocalKeyboxPrefixEnabled() const { return fLocalKeyboxPrefixEnabled; }
  void SetLocalKeyboxPrefixEnabled(bool enabled);
  TLocalKeyboxLocation LocalKeyboxLocation() const { return fLocalKeyboxLocation; }
  const std::u16string& LocalKeyboxPath() const { return fLocalKeyboxPath; }
  // `customPath` must end in its delimiter.
  void SetLocalKeyboxLocation(TLocalKeyboxLocation location, std::u16string_view customPath = {});

  // ---- What the map found. The Warnings say why a keybox is of no use, or are empty.

  const std::u16string& BranchKeybox() const { return fBranchKeybox.fileName; }
  bool BranchKeyboxExists() const { return fBranchKeybox.exists; }
  bool BranchKeyboxXmlOK() const { return fBranchKeybox.xml != nullptr; }
  std::u16string BranchKeyboxWarnings() const;
  const std::u16string& LocalKeybox() const { return fLocalKeybox.fileName; }
  bool LocalKeyboxExists() const { return fLocalKeybox.exists; }
  bool LocalKeyboxXmlOK() const { return fLocalKeybox.xml != nullptr; }
  std::u16string LocalKeyboxWarnings() const;

  const std::u16string& QuorlsMapRootFolder() const { return fQuorlsMapRoot; }
  bool QuorlsMapEnvVarExists() const { return !fQuorlsMapRoot.empty(); }
  const std::u16string& DefaultMapContext() const { return fDefaultMapContext; }
  const std::u16string& DefaultUserName() const { return fDefaultUserName; }
  std::u16string_view ExecutablePath() const;
  std::u16string_view ExecutableNameNoExt() const;
  std::u16string_view LibraryPath() const;  // empty outside a library, like the next
  std::u16string_view LibraryNameNoExt() const;
  const IQuorlProjectOptions* ProjectOptions() const { return fProjectOptions; }

  // One name=value line for each property.
  std::vector<std::u16string> PropertyList() const;

  // Holds for the keys and documents of the map too.
  TErrorDetailAllowedSet ErrorDetailAllowed() const { return fErrorDetailAllowed; }
  void SetErrorDetailAllowed(TErrorDetailAllowedSet detail) { fErrorDetailAllowed = detail; }

  // ---- Events.

  std::function<void(TQuorlsMap&)> OnDestroy;  // while the keys are still active
  // BeginUpdate found the key's file changed, and has read it again.
  std::function<void(TQuorlKey&)> OnKeyedFileReloaded;

 private:
  struct Keybox {
    std::u16string fileName;
    bool exists = false;
    std::unique_ptr<TQuorlXmlDoc> xml;  // null unless it is loaded and valid
    std::u16string loadError;           // of a file that exists
  };

  TQuorlsMap(const TComponent* owner, const IQuorlProjectOptions* projectOptions,
             std::u16string_view quorlBranch, std::optional<std::u16string_view> servicePrefix);

  void FindModule();
  bool InLibrary() const;
  std::u16string FindDefaultContext() const;
  Keybox LoadKeybox(std::u16string fileName) const;
  std::u16string KeyboxWarnings(const Keybox& keybox, std::u16string_view format,
                                std::u16string_view whyAbsent) const;
  void RequireNoKeys(std::u16string_view property) const;
  TErrorSource Source(std::u16string_view methodName) const;

  TKeyedDetail Request(std::u16string_view callingMethod, TQuorlKeyType keyType,
                       std::u16string_view keyGroupName, std::u16string_view keyName,
                       TContextUsage contextUsage, TUserNameUsage userNameUsage,
                       std::u16string_view defaultValue) const;
  std::u16string GetKeyedAttribute(TKeyedDetail request);
  std::u16string ResolveKey(TKeyedDetail& detail);
  std::u16string FailLookup(std::u16string_view errorText);

  std::u16string FromLocalKeyboxPath(std::u16string_view fileName) const;
  TQuorlKey& AddKeyInternal(std::u16string_view fileName, std::u16string_view requiredRootNodeName);
  TQuorlXmlDoc* LoadOrDeactivate(TQuorlKey& key);
  size_t SlotAt(int index, std::u16string_view methodName) const;

  const IQuorlProjectOptions* fProjectOptions;
  std::u16string fProjectFileName;
  std::u16string_view fExecutableFileName;
  std::u16string_view fLibraryFileName;
  TErrorDetailAllowedSet fErrorDetailAllowed = kAllErrorDetail;
  std::u16string fDefaultUserName;

  std::u16string fQuorlBranch;
  TLocalKeyboxLocation fLocalKeyboxLocation = TLocalKeyboxLocation::klExecutablePath;
  std::u16string fLocalKeyboxPath;
  std::u16string fLocalKeyboxPrefix;
  bool fLocalKeyboxPrefixEnabled = false;

  std::u16string fQuorlsMapRoot;
  std::u16string fDefaultMapContext;
  Keybox fLocalKeybox;
  Keybox fBranchKeybox;

  TKeyedDetail fLastKeyedDetail;
  std::u16string fKeyLastError;
  std::vector<std::unique_ptr<TQuorlKey>> fQuorlKeys;  // null marks a free slot
};

}  // namespace quorl
