// A node of an XML tree, with its text in UTF-8.
//
// A node owns its children, so a pointer to a node is good until that node or one above it is
// deleted, cleared or loaded anew. A tree belongs to one thread at a time. A text argument may be
// UTF-8 or UTF-16; a view that is returned is good until the node changes.
//
// Names match without regard to the case of A to Z. An invalid index or a missing name never
// raises: a reader gives null, -1 or an empty text, and a writer does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "xml/XmlTreeText.h"

namespace xml {

class TUtf8XmlDocument;
class TUtf8XmlNode;

enum class TXmlElementType : uint8_t {
  xeNormal,       // an element; its value is the text before its first child
  xeComment,      // <!--value-->
  xeCData,        // <![CDATA[value]]>
  xeDeclaration,  // <?xml attributes?>
  xeStylesheet,   // <?xml-stylesheet attributes?>
  xeDoctype,      // <!DOCTYPE name value [children]>
  xeElement,      // <!ELEMENT name value>
  xeAttList,      // <!ATTLIST name value>
  xeEntity,       // <!ENTITY name value>
  xeNotation,     // <!NOTATION name value>
  xeExclam,       // <!value>
  xeQuestion,     // <?value?>
  xeCharData,     // text after a child
  xeUnknown       // <value>
};
using enum TXmlElementType;

enum class TBinaryEncodingType : uint8_t { xbeBinHex, xbeBase64 };
using enum TBinaryEncodingType;

// What IsEqualTo looks at.
struct TXmlCompareOptions {
  bool xcNodeName = false;
  bool xcNodeType = false;
  bool xcNodeValue = false;
  bool xcAttribCount = false;
  bool xcAttribNames = false;
  bool xcAttribValues = false;
  bool xcChildCount = false;
  bool xcChildNames = false;
  bool xcChildValues = false;
  bool xcRecursive = false;
};

using TXmlNodeList = std::vector<TUtf8XmlNode*>;
// Negative, zero or positive.
using TXmlNodeCompareFunction = std::function<int(TUtf8XmlNode&, TUtf8XmlNode&)>;

// The parser raises EFilerError for elements nested deeper. That bounds the recursion of every
// operation on a tree; whoever builds a tree from outside input must keep to it too.
inline constexpr int kMaxNestingDepth = 256;
// The bytes of replacement text that one ResolveEntityReferences may put in.
inline constexpr size_t kMaxEntityExpansion = 4 * 1024 * 1024;

class TUtf8XmlNode {
 public:
  // The document, whose settings the node consults, may be null.
  explicit TUtf8XmlNode(TUtf8XmlDocument* document, TXmlElementType type = xeNormal)
      : fDocument(document), fElementType(type) {}
  TUtf8XmlNode(TUtf8XmlDocument* document, const TextArg& name, const TextArg& value = "");
  TUtf8XmlNode(const TUtf8XmlNode&) = delete;
  TUtf8XmlNode& operator=(const TUtf8XmlNode&) = delete;
  virtual ~TUtf8XmlNode() = default;

  // Makes this node a deep copy of `source`; it keeps its parent and its document.
  void Assign(const TUtf8XmlNode& source);
  // The document's top-level nodes become this node's children.
  void Assign(const TUtf8XmlDocument& source);
  // Drops name, value, attributes and children.
  void Clear();
  // Has the parent, if there is one, destroy this node.
  void Delete();

  bool IsEmpty() const;  // no value, attributes or children
  bool IsClear() const;  // and no name

  // Name and place

  const std::string& Name() const { return fName; }
  void SetName(const TextArg& name);  // raises for a name with a blank or a zero character
  TXmlElementType ElementType() const { return fElementType; }
  void SetElementType(TXmlElementType type) { fElementType = type; }
  intptr_t Tag() const { return fTag; }  // free for the caller
  void SetTag(intptr_t tag) { fTag = tag; }
  TUtf8XmlNode* Parent() const { return fParent; }
  void SetParent(TUtf8XmlNode* parent) { fParent = parent; }
  TUtf8XmlDocument* Document() const { return fDocument; }
  void SetDocument(TUtf8XmlDocument* document) { fDocument = document; }
  void SetDocumentOfTree(TUtf8XmlDocument* document);

  int TreeDepth() const;  // 0 for the root element, -1 without a parent
  int IndexInParent() const;
  std::string FullPath() const;      // "/cfg/item"
  std::string CascadedName() const;  // "0000_cfg0000_item0012", by the attributes "Index"

  // Attributes. Values are plain text; only a pair and the Direct forms are as in the document.

  int AttributeCount() const { return fAttributes.Count(); }
  int AttributeIndexByname(const TextArg& name) const;
  bool HasAttribute(const TextArg& name) const;
  std::string AttributeByName(const TextArg& name) const;
  void SetAttributeByName(const TextArg& name, const TextArg& value);  // adds it when absent
  std::u16string AttributeByNameWide(const TextArg& name) const;
  void SetAttributeByNameWide(const TextArg& name, std::u16string_view value) {
    SetAttributeByName(name, value);
  }

  // Appends, also when the name is taken.
  void AttributeAdd(const TextArg& name, const TextArg& value);
  void AttributeAdd(const TextArg& name, int32_t value);
  void AttributeDelete(int index) { fAttributes.Delete(index); }
  void AttributeExchange(int index1, int index2) { fAttributes.Exchange(index1, index2); }
  void AttributesClear() { fAttributes.Clear(); }

  std::string_view AttributePair(int index) const { return fAttributes.Items(index); }
  std::string_view AttributeName(int index) const { return fAttributes.Names(index); }
  void SetAttributeName(int index, const TextArg& name);
  std::string AttributeValue(int index) const;
  void SetAttributeValue(int index, const TextArg& value);
  std::string_view AttributeValueDirect(int index) const;
  void SetAttributeValueDirect(int index, const TextArg& value);
  int32_t AttributeValueAsInteger(int index) const;  // 0 when it is none
  void SetAttributeValueAsInteger(int index, int32_t value);
  std::u16string AttributeValueAsUnicodeString(int index) const;
  void SetAttributeValueAsUnicodeString(int index, std::u16string_view value) {
    SetAttributeValue(index, value);
  }

  // Children. Comments and runs of text are children too.

  int NodeCount() const { return static_cast<int>(fNodes.size()); }
  int TotalNodeCount() const;  // all descendants
  TUtf8XmlNode* Nodes(int index) const { return HasIndex(index) ? fNodes[index].get() : nullptr; }

  // Returns the index. The node and all below it join this node's document.
  int NodeAdd(std::unique_ptr<TUtf8XmlNode> node);
  // Takes the node only when `index` is 0 to NodeCount. Its document is not changed.
  void NodeInsert(int index, std::unique_ptr<TUtf8XmlNode>&& node);
  // A new child is of this node's class. These raise as SetName does, and then add nothing.
  TUtf8XmlNode* NodeNew(const TextArg& name);
  TUtf8XmlNode* NodeNewAtIndex(int index, const TextArg& name);
  TUtf8XmlNode* NodeFindOrCreate(const TextArg& name);

  void NodeDelete(int index);
  int NodeRemove(const TUtf8XmlNode* node);  // destroys it, and returns the index that it had
  // The node goes on naming this parent and its document, and must not ask them once they are gone.
  std::unique_ptr<TUtf8XmlNode> NodeExtract(const TUtf8XmlNode* node);
  void NodeExchange(int index1, int index2);
  void NodesClear() { fNodes.clear(); }
  // From the leaves up, so a child that held only empty nodes goes too.
  void DeleteEmptyNodes();
  // By `compare`, else by the document's OnNodeCompare, else by name. Not stable.
  void SortChildNodes(const TXmlNodeCompareFunction& compare = {});

  // Searches among the children

  int NodeIndexOf(const TUtf8XmlNode* node) const;
  int NodeIndexByName(const TextArg& name) const { return NodeIndexByNameFrom(name, 0); }
  int NodeIndexByNameFrom(const TextArg& name, int from) const;
  TUtf8XmlNode* NodeByName(const TextArg& name) const { return Nodes(NodeIndexByName(name)); }
  TXmlNodeList NodesByName(const TextArg& name) const;  // none for an empty name
  TUtf8XmlNode* NodeByElementType(TXmlElementType type) const;

  // Searches among all descendants, in document order

  // A name that begins with "/" is matched against the FullPath.
  TUtf8XmlNode* FindNode(const TextArg& nodeName) const;
  TXmlNodeList FindNodes(const TextArg& nodeName) const;
  // The value matches as a name does.
  TUtf8XmlNode* NodeByAttributeValue(const TextArg& nodeName, const TextArg& attribName,
                                     const TextArg& attribValue, bool shouldRecurse = true) const;

  // Comparison. Values match as names do, children are paired by name, and what only `other` has
  // shows only in the counts.

  bool IsEqualTo(const TUtf8XmlNode* other, const TXmlCompareOptions& options) const;
  // The nodes of this tree that keep it from being equal.
  std::vector<const TUtf8XmlNode*> MismatchNodes(const TUtf8XmlNode& other,
                                                 const TXmlCompareOptions& options) const;

  // Replaces references to the entities of the document's DOCTYPE: in attribute values all, in text
  // those that hold markup. Raises EFilerError beyond kMaxNestingDepth or kMaxEntityExpansion, and
  // leaves the tree partly resolved.
  void ResolveEntityReferences();

  // Parsing and writing

  // Reads one node, and leaves the stream behind it. The stream is a codec stream or can seek. The
  // node stays clear unless the text begins with "<". After EFilerError, what was read stays. UTF-8
  // that holds a zero character is refused as the setters refuse one, and the node stays as it was.
  void ReadFromStream(platform::Stream& stream);
  void ReadFromString(const TextArg& text);

  // Writing a declaration removes its attributes without a value.
  void WriteToStream(platform::Stream& stream);
  std::string WriteToString();
  std::u16string ToString();
  // The attributes as in a start tag, and the "/" of an element in short form.
  std::string WriteInnerTag() const;

  // The value

  // No value, attribute or name can hold a zero character, which XML text cannot: the setters
  // raise for it, as a name setter does for a blank, and change nothing.

  const std::string& ValueDirect() const { return fValue; }  // escaped, as in the document
  void SetValueDirect(const TextArg& value);
  std::string ValueAsString() const;  // an element's is trimmed
  void SetValueAsString(const TextArg& value);
  std::u16string ValueAsUnicodeString() const;
  void SetValueAsUnicodeString(std::u16string_view value) { SetValueAsString(value); }

  // These raise when the value is not of the type. Only a date is trimmed first.
  bool ValueAsBool() const;
  int32_t ValueAsInteger() const;
  int64_t ValueAsInt64() const;
  double ValueAsFloat() const;
  platform::DateTime ValueAsDateTime() const;
  void SetValueAsBool(bool value);
  void SetValueAsInteger(int32_t value);
  void SetValueAsInt64(int64_t value);
  void SetValueAsFloat(double value);
  void SetValueAsDateTime(platform::DateTime value);

  // These, and all readers below, give `fallback` instead, and ignore the zone of a date.
  bool ValueAsBoolDef(bool fallback) const;  // 1 and 0 are not Booleans here
  int32_t ValueAsIntegerDef(int32_t fallback) const;
  int64_t ValueAsInt64Def(int64_t fallback) const;
  double ValueAsFloatDef(double fallback) const;
  platform::DateTime ValueAsDateTimeDef(platform::DateTime fallback) const;

  // The value of the first child of a name

  bool ReadBool(const TextArg& name, bool fallback = false) const;
  int32_t ReadInteger(const TextArg& name, int32_t fallback = 0) const;
  int64_t ReadInt64(const TextArg& name, int64_t fallback = 0) const;
  double ReadFloat(const TextArg& name, double fallback = 0) const;
  platform::DateTime ReadDateTime(const TextArg& name, platform::DateTime fallback = {}) const;
  std::string ReadString(const TextArg& name, const TextArg& fallback = "") const;
  std::u16string ReadUnicodeString(const TextArg& name, const TextArg& fallback = "") const;

  // A writer creates what is missing. It does nothing for a value equal to `fallback` unless
  // WriteOnDefault is set.
  bool WriteOnDefault() const;
  void WriteBool(const TextArg& name, bool value, bool fallback = false);
  void WriteInteger(const TextArg& name, int32_t value, int32_t fallback = 0);
  void WriteInt64(const TextArg& name, int64_t value, int64_t fallback = 0);
  void WriteHex(const TextArg& name, int32_t value, int digits, int32_t fallback = 0);
  void WriteFloat(const TextArg& name, double value, double fallback = 0);
  void WriteDateTime(const TextArg& name, platform::DateTime value,
                     platform::DateTime fallback = {});
  void WriteString(const TextArg& name, const TextArg& value, const TextArg& fallback = "");
  void WriteUnicodeString(const TextArg& name, const TextArg& value, const TextArg& fallback = "");

  // The value of the first attribute of a name; an empty one counts as missing

  bool ReadAttributeBool(const TextArg& name, bool fallback = false) const;
  int32_t ReadAttributeInteger(const TextArg& name, int32_t fallback = 0) const;
  int64_t ReadAttributeInt64(const TextArg& name, int64_t fallback = 0) const;
  double ReadAttributeFloat(const TextArg& name, double fallback = 0) const;
  platform::DateTime ReadAttributeDateTime(const TextArg& name,
                                           platform::DateTime fallback = {}) const;
  std::string ReadAttributeString(const TextArg& name, const TextArg& fallback = "") const;

  void WriteAttributeBool(const TextArg& name, bool value, bool fallback = false);
  void WriteAttributeInteger(const TextArg& name, int32_t value, int32_t fallback = 0);
  void WriteAttributeInt64(const TextArg& name, int64_t value, int64_t fallback = 0);
  void WriteAttributeFloat(const TextArg& name, double value, double fallback = 0);
  void WriteAttributeDateTime(const TextArg& name, platform::DateTime value,
                              platform::DateTime fallback = {});
  void WriteAttributeString(const TextArg& name, const TextArg& value,
                            const TextArg& fallback = "");

  // Bytes as the value. The readers raise EFilerError for a text of the wrong length.

  TBinaryEncodingType BinaryEncoding() const;  // the document's; hexadecimal without one
  void SetBinaryEncoding(TBinaryEncodingType encoding);
  size_t BufferLength() const;
  std::string BufferRead(size_t count) const;
  void BufferWrite(std::string_view bytes);
  // In Base64 whatever the document says; hexadecimal without a document.
  std::string BinaryString() const;
  void SetBinaryString(std::string_view bytes);

  // Conversions

  static std::string UnescapeString(std::string_view text) { return XmlUnescape(text); }
  static std::string FromAnsiString(std::string_view ansi) { return XmlAnsiToUtf8(ansi); }
  static std::string FromUnicodeString(std::u16string_view text) { return platform::Utf8(text); }
  static std::u16string ToUnicodeString(std::string_view utf8) { return platform::Utf16(utf8); }

 protected:
  bool CanInsertAt(int index) const { return index >= 0 && index <= NodeCount(); }

 private:
  friend class TUtf8XmlDocument;
  friend class EntityResolver;
  friend class Parser;
  friend class Writer;

  // A detached node of this node's class and document.
  virtual std::unique_ptr<TUtf8XmlNode> NewNode(TXmlElementType type) const;
  TUtf8XmlNode& InsertNewNode(int index, TXmlElementType type);
  TUtf8XmlNode& AppendNewNode(TXmlElementType type) { return InsertNewNode(NodeCount(), type); }
  void DropEmptyAttributes();
  bool HasIndex(int index) const { return index >= 0 && index < NodeCount(); }

  std::string fName;
  std::string fValue;
  TXmlUTF8StringList fAttributes;  // each as in a start tag: name="escaped value"
  std::vector<std::unique_ptr<TUtf8XmlNode>> fNodes;
  TUtf8XmlNode* fParent = nullptr;
  TUtf8XmlDocument* fDocument;
  intptr_t fTag = 0;
  TXmlElementType fElementType = xeNormal;
};

}  // namespace xml
