// The document behind every keybox and keyed file: bound to one file and one root name, addressed
// by restricted XPath, with variables in its values. One thread at a time uses a document.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlsMap/QuorlsMapErrors.h"
#include "QuorlsMap/QuorlsMapValue.h"
#include "QuorlsMap/QuorlsMapXPath.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "xml/XmlTree.h"

namespace quorl {

class TQuorlKey;
class TQuorlsMap;

// Opens a file for reading, and lets others read and write it meanwhile. Null when it is not there;
// raises EFileStreamError when it is there but cannot be opened.
std::unique_ptr<platform::FileStream> OpenConfigurationFile(std::u16string_view fileName);

// Says that `action` failed on a file, which belongs to `key` unless that is null.
std::u16string FileFailureText(std::u16string_view action, std::u16string_view reason,
                               std::u16string_view fileName, TErrorDetailAllowedSet detail,
                               const TQuorlKey* key);

struct TVarDelimiters {
  std::u16string begin;
  std::u16string end;

  // Variables are active only when both are set.
  explicit operator bool() const { return !begin.empty() && !end.empty(); }
  bool operator==(const TVarDelimiters&) const = default;
};

class TQuorlXmlDoc : public xml::TWideXmlDocument {
 public:
  using Node = xml::TWideXmlNode;

  // Reads nothing.
  TQuorlXmlDoc(std::u16string_view fileName, std::u16string_view requiredRootNodeName,
               std::u16string_view contextDefault, std::u16string_view contextAttributeID);

  const std::u16string& FileSpec() const { return fFilePathAndName; }
  const std::u16string& RequiredRootNodeName() const { return fRequiredRootNodeName; }
  const std::u16string& ContextDefault() const { return fContextDefault; }
  const std::u16string& ContextAttributeID() const { return fContextAttributeID; }
  int KeyIndex() const;  // -1 without a key

  // The document's own set, which holds only while it has no map.
  TErrorDetailAllowedSet ErrorDetailAllowed() const { return fErrorDetailAllowed; }
  void SetErrorDetailAllowed(TErrorDetailAllowedSet detail) { fErrorDetailAllowed = detail; }

  // Why the last operation returned false. A lookup clears it.
  const std::u16string& LastError() const { return fLastError; }

  // ---- The file. Trouble with it gives false and LastError; misuse raises EQuorlException.

  // Lets others write meanwhile. A missing file leaves the former content, a parse error what was
  // read so far, and an invalid file stays loaded.
  bool LoadFile();
  // Needs a successful LoadFile first.
  bool SaveFile();
  bool XmlOK() const { return fFileLoaded; }
  bool HasChangedOnDisk() const;  // by its time stamp

  // The document's text as it was last loaded or saved.
  std::u16string ContentBeforeChanges() const {
    return platform::Utf16(fLastLoadedOrSaved.content);
  }

  // Both raise: the file is fixed.
  void LoadFromFile(std::u16string_view fileName) override;
  void SaveToFile(std::u16string_view fileName) override;

  // ---- The update cycle, during which nobody else can write the file.

  struct TBeginUpdateResult {
    bool begun = false;
    bool fileReloaded = false;  // the file had changed, so all earlier nodes are gone

    explicit operator bool() const { return begun; }
  };

  // Raises when the document has been changed in memory.
  TBeginUpdateResult BeginUpdate();
  // Writes the file in the encoding that it had, or as UTF-8 when that would lose characters. The
  // update ends either way; after a failure the changes are discarded.
  bool EndUpdate();
  void CancelUpdate();
  bool UpdateInProgress() const { return fFileStreamForUpdate != nullptr; }

  // ---- Nodes. A path counts from `startNode`, or from the root when that is null, and only then
  // may begin with "/" and the root's name. A bad path raises EQuorlException; a missing node is
  // null, unless `allowCreate` has it made.

  Node* QNode(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
              bool allowCreate = false);
  Node* QNodeCommon(Node* startNode, std::u16string_view xpath, bool allowCreate);
  Node* QCNodeCommon(Node* startNode, std::u16string_view xpath, TContextUsage contextUsage,
                     std::u16string_view contextValue, bool allowCreate);

  // An attribute, or the node's text, with its variables expanded and in the type of the default.
  // The default when it is missing, and also, with a warning, when it cannot be converted.
  TQuorlValue QNodeAttr(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                        const TQuorlValue& defaultResult, std::u16string_view selectAttributeID);
  TQuorlValue QNodeValue(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                         const TQuorlValue& defaultResult);
  const std::vector<std::u16string>& Warnings() const { return fWarnings; }
  void ClearWarnings() { fWarnings.clear(); }

  // These change the document in memory, and report even a bad path through LastError.
  bool QNodeAttrSave(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                     const TQuorlValue& value, std::u16string_view selectAttributeID,
                     bool allowCreate);
  bool QNodeValueSave(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                      const TQuorlValue& value, bool allowCreate);
  void MoveContextAttributeLast(Node& node) const;

  // What the last lookup found.
  Node* LastNode() const { return fLast.lndLastNode; }
  void SetLastNode(Node* node) { fLast.lndLastNode = node; }
  bool LastNodeAttrFound() const { return fLast.lndLastNodeAttrFound; }
  TContextUsage LastNodeContextUsage() const { return fLast.lndLastNodeContextUsage; }
  bool LastNodeContextUsed() const { return fLast.lndLastNodeContextUsed; }
  const std::u16string& LastNodeContextValue() const { return fLast.lndLastNodeContextValue; }

  // The absolute form of a relative path, for messages.
  static std::u16string FullXPath(const Node* startNode, std::u16string_view xpath);
  // GetXPathElements, and the place of each step in the XsdSummary, if there is one.
  TXPathElements GetXPathElementsEx(const Node* startNode, std::u16string_view xpath,
                                    bool skipFirst) const;

  // ---- Variables: <Variables begin="%(" end=")"><Var name="a" value="x"/></Variables> under the
  // root makes "%(a)" stand for "x". A null `parentNode` is the root.

  // A reference stays as written when its variable is missing or empty, or refers to itself,
  // directly or through others. The whole text does when the expansion is absurdly deep or large.
  std::u16string ExpandVarsIn(std::u16string_view value) const;
  std::u16string VarValue(std::u16string_view varName);
  TVarDelimiters VarGetDelimiters();
  bool VarDelimitersInUse() const;
  bool VarIsInUse(const Node* parentNode, std::u16string_view varName) const;

  // These refuse, through LastError, what would break a reference.
  bool SaveVarDelimiters(std::u16string_view beginDelimiter, std::u16string_view endDelimiter);
  bool SaveVar(Node* parentNode, std::u16string_view varName, std::u16string_view value);
  bool DeleteVar(Node* parentNode, std::u16string_view varName);

  // ---- Validation, at each load and save: the root's name, and what an XsdSummary adds (see
  // QuorlsMapXsdSummary.h). Once one of the first two forms has succeeded, all three fail.

  TOutcome SetXsdSummary(const Node* xsdSummaryRootNodeToCopy);
  TOutcome SetXsdSummary(std::u16string_view xsdSummaryAsString);
  TOutcome SetXsdSummary(std::u16string_view xsdUrl, bool contextSupported,
                         bool deleteEmptyNodesOnSave);
  TOutcome ValidatesOK() const;

  const Node* XsdSummary() const { return fXsdSummary.get(); }
  bool XsdSummarySet() const { return fXsdSummary != nullptr; }
  const std::u16string& XsdUrl() const { return fXsdUrl; }
  bool ContextSupported() const { return fContextSupported; }
  bool DeleteEmptyNodesOnSave() const { return fDeleteEmptyNodesOnSave; }

 protected:
  // The file, open for reading and writing and closed to other writers.
  virtual std::unique_ptr<platform::Stream> OpenForUpdate() const;

 private:
  friend class TQuorlKey;
  friend class TQuorlsMap;

  // The file as this document last read or wrote it, which decides whether it has changed since.
  // It is only ever replaced whole, so that its parts always belong together.
  struct TFileSnapshot {
    std::optional<platform::FileTime> age;  // none when it could not be read
    std::string bytes;
    std::string content;  // the document's text then, UTF-8
  };

  struct TLastNodeDetails {
    Node* lndLastNode = nullptr;
    bool lndLastNodeAttrFound = false;
    TContextUsage lndLastNodeContextUsage = TContextUsage::cxOptional;
    bool lndLastNodeContextUsed = false;
    std::u16string lndLastNodeContextValue;
  };

  TErrorDetailAllowedSet ApplicableDetail() const;
  TErrorSource Source(std::u16string_view methodName) const;
  bool Fail(std::u16string_view action, std::u16string_view reason);

  void ReadValidContent(platform::Stream& file);
  void PrepareToSave();
  // Without arguments: a document that has read no file.
  void RecordContent(std::optional<platform::FileTime> age = {}, std::string bytes = {});
  void RequireNoUpdate(std::u16string_view methodName) const;
  void RequireUnchangedContent() const;

  void BeginLookup();
  // Follows the steps from `node`, which may be null, and makes the found node LastNode.
  Node* Walk(Node* node, std::span<const TXPathElement> steps, bool allowCreate);
  Node* FindChild(const Node& parent, const TXPathElement& step, bool contextFree) const;
  void RequireRootStep(const TXPathElement& step, std::u16string_view xpath) const;

  Node* VariablesNode() const;
  Node* FindVar(const Node* parentNode, std::u16string_view varName) const;
  TVarDelimiters Delimiters() const;

  std::u16string SetXsdSummaryFromNode(const Node& node);

  TQuorlKey* fQuorlKey = nullptr;
  const TQuorlsMap* fQuorlsMap = nullptr;
  std::u16string fFilePathAndName;
  std::u16string fRequiredRootNodeName;
  std::u16string fContextDefault;
  std::u16string fContextAttributeID;
  TErrorDetailAllowedSet fErrorDetailAllowed;

  std::u16string fLastError;
  TLastNodeDetails fLast;
  std::vector<std::u16string> fWarnings;

  bool fFileLoaded = false;
  TFileSnapshot fLastLoadedOrSaved;
  std::unique_ptr<platform::Stream> fFileStreamForUpdate;  // null outside an update

  std::unique_ptr<Node> fXsdSummary;
  std::u16string fXsdUrl;
  bool fContextSupported = false;
  bool fDeleteEmptyNodesOnSave = false;
};

}  // namespace quorl
