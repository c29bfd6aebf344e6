// The XML tree as the rest of the system uses it: with UTF-16 text.
//
// Every text argument of the UTF-8 classes takes UTF-16 as it is, so these classes repeat only the
// operations that return a text or a node. The rest, and all contracts, are the base classes'. A
// node of another class in the tree raises std::bad_cast when it is returned.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"
#include "xml/XmlTreeDocument.h"
#include "xml/XmlTreeNode.h"

namespace xml {

class TWideXmlDocument;
class TWideXmlNode;

// Refers to nodes, and owns none.
using TWideXmlNodeList = std::vector<TWideXmlNode*>;
using TWideXmlNodeEvent = std::function<void(TWideXmlNode&)>;
using TWideXmlNodeCompareFunction = std::function<int(TWideXmlNode&, TWideXmlNode&)>;

class TWideXmlNode final : public TUtf8XmlNode {
  using Base = TUtf8XmlNode;

 public:
  using Base::Base;

  // Null stays null.
  static TWideXmlNode* From(TUtf8XmlNode* node);

  std::u16string Name() const { return platform::Utf16(Base::Name()); }
  std::u16string FullPath() const { return platform::Utf16(Base::FullPath()); }
  std::u16string CascadedName() const { return platform::Utf16(Base::CascadedName()); }
  std::u16string ValueAsString() const { return ValueAsUnicodeString(); }
  TWideXmlNode* Parent() const { return From(Base::Parent()); }
  TWideXmlDocument* Document() const;

  std::u16string AttributeByName(const TextArg& name) const { return AttributeByNameWide(name); }
  std::u16string AttributeName(int index) const {
    return platform::Utf16(Base::AttributeName(index));
  }
  std::u16string AttributePair(int index) const {
    return platform::Utf16(Base::AttributePair(index));
  }
  std::u16string AttributeValue(int index) const { return AttributeValueAsUnicodeString(index); }

  std::u16string ReadString(const TextArg& name, const TextArg& fallback = "") const {
    return ReadUnicodeString(name, fallback);
  }
  std::u16string ReadAttributeString(const TextArg& name, const TextArg& fallback = "") const {
    return platform::Utf16(Base::ReadAttributeString(name, fallback));
  }

  TWideXmlNode* Nodes(int index) const { return From(Base::Nodes(index)); }
  TWideXmlNode* NodeNew(const TextArg& name) { return From(Base::NodeNew(name)); }
  TWideXmlNode* NodeNewAtIndex(int index, const TextArg& name) {
    return From(Base::NodeNewAtIndex(index, name));
  }
  TWideXmlNode* NodeFindOrCreate(const TextArg& name) { return From(Base::NodeFindOrCreate(name)); }
  void NodeInsert(int index, std::unique_ptr<TWideXmlNode>&& node);
  std::unique_ptr<TWideXmlNode> NodeExtract(const TWideXmlNode* node);
  void SortChildNodes(const TWideXmlNodeCompareFunction& compare = {});

  TWideXmlNode* NodeByName(const TextArg& name) const { return From(Base::NodeByName(name)); }
  TWideXmlNodeList NodesByName(const TextArg& name) const;
  TWideXmlNode* NodeByElementType(TXmlElementType type) const {
    return From(Base::NodeByElementType(type));
  }
  TWideXmlNode* FindNode(const TextArg& nodeName) const { return From(Base::FindNode(nodeName)); }
  TWideXmlNodeList FindNodes(const TextArg& nodeName) const;
  TWideXmlNode* NodeByAttributeValue(const TextArg& nodeName, const TextArg& attribName,
                                     const TextArg& attribValue, bool shouldRecurse = true) const {
    return From(Base::NodeByAttributeValue(nodeName, attribName, attribValue, shouldRecurse));
  }

  std::u16string WriteToString() { return ToString(); }
  // This node alone, as UTF-8 with a byte-order mark.
  void SaveToFile(std::u16string_view fileName);

 private:
  std::unique_ptr<TUtf8XmlNode> NewNode(TXmlElementType type) const override;
};

class TWideXmlDocument : public TUtf8XmlDocument {
  using Base = TUtf8XmlDocument;

 public:
  TWideXmlDocument() : TWideXmlDocument("") {}
  explicit TWideXmlDocument(const TextArg& rootName);

  TWideXmlNode* Root() const { return TWideXmlNode::From(Base::Root()); }
  TWideXmlNode* RootNodeList() const { return TWideXmlNode::From(Base::RootNodeList()); }
  TWideXmlNode* StyleSheetNode() { return TWideXmlNode::From(Base::StyleSheetNode()); }

  std::u16string CommentString() const { return platform::Utf16(Base::CommentString()); }
  std::u16string EncodingString() const { return platform::Utf16(Base::EncodingString()); }
  std::u16string VersionString() const { return platform::Utf16(Base::VersionString()); }
  std::u16string IndentString() const { return platform::Utf16(Base::IndentString()); }
  std::u16string EntityByName(const TextArg& name) const {
    return platform::Utf16(Base::EntityByName(name));
  }
  // TUtf8XmlDocument::WriteToString saves the conversion where the text is only kept or compared.
  std::u16string WriteToString() const { return platform::Utf16(Base::WriteToString()); }

  void SetOnNodeNew(TWideXmlNodeEvent handler);
  void SetOnNodeLoaded(TWideXmlNodeEvent handler);
  void SetOnNodeCompare(TWideXmlNodeCompareFunction handler);
};

}  // namespace xml
