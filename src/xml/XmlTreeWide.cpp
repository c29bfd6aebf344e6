#include "xml/XmlTreeWide.h"

#include <typeinfo>
#include <utility>

namespace xml {
namespace {

TWideXmlNodeList AsWide(const TXmlNodeList& nodes) {
  TWideXmlNodeList list;
  list.reserve(nodes.size());
  for (TUtf8XmlNode* node : nodes) list.push_back(TWideXmlNode::From(node));
  return list;
}

// The handler as one of the base classes; none stays none.
template <typename BaseHandler, typename WideHandler>
BaseHandler ForBase(WideHandler handler) {
  if (!handler) return nullptr;
  return
      [wide = std::move(handler)](auto&... nodes) { return wide(*TWideXmlNode::From(&nodes)...); };
}

}  // namespace

TWideXmlNode* TWideXmlNode::From(TUtf8XmlNode* node) {
  // The class is final, so this is as safe as dynamic_cast, and much cheaper.
  if (node && typeid(*node) != typeid(TWideXmlNode)) throw std::bad_cast();
  return static_cast<TWideXmlNode*>(node);
}

std::unique_ptr<TUtf8XmlNode> TWideXmlNode::NewNode(TXmlElementType type) const {
  return std::make_unique<TWideXmlNode>(Base::Document(), type);
}

TWideXmlDocument* TWideXmlNode::Document() const {
  return Base::Document() ? &dynamic_cast<TWideXmlDocument&>(*Base::Document()) : nullptr;
}

void TWideXmlNode::NodeInsert(int index, std::unique_ptr<TWideXmlNode>&& node) {
  if (CanInsertAt(index)) Base::NodeInsert(index, std::move(node));
}

std::unique_ptr<TWideXmlNode> TWideXmlNode::NodeExtract(const TWideXmlNode* node) {
  return std::unique_ptr<TWideXmlNode>(From(Base::NodeExtract(node).release()));
}

void TWideXmlNode::SortChildNodes(const TWideXmlNodeCompareFunction& compare) {
  Base::SortChildNodes(ForBase<TXmlNodeCompareFunction>(compare));
}

TWideXmlNodeList TWideXmlNode::NodesByName(const TextArg& name) const {
  return AsWide(Base::NodesByName(name));
}

TWideXmlNodeList TWideXmlNode::FindNodes(const TextArg& nodeName) const {
  return AsWide(Base::FindNodes(nodeName));
}

void TWideXmlNode::SaveToFile(std::u16string_view fileName) {
  SaveUtf8File(fileName, Base::WriteToString());
}

TWideXmlDocument::TWideXmlDocument(const TextArg& rootName)
    : Base(std::make_unique<TWideXmlNode>(nullptr), rootName) {}

void TWideXmlDocument::SetOnNodeNew(TWideXmlNodeEvent handler) {
  Base::SetOnNodeNew(ForBase<TXmlNodeEvent>(std::move(handler)));
}

void TWideXmlDocument::SetOnNodeLoaded(TWideXmlNodeEvent handler) {
  Base::SetOnNodeLoaded(ForBase<TXmlNodeEvent>(std::move(handler)));
}

void TWideXmlDocument::SetOnNodeCompare(TWideXmlNodeCompareFunction handler) {
  Base::SetOnNodeCompare(ForBase<TXmlNodeCompareFunction>(std::move(handler)));
}

}  // namespace xml
