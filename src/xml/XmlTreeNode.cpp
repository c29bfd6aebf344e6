// A node's name, place, attributes and children.
#include "xml/XmlTreeNode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "xml/XmlTreeDocument.h"
#include "xml/XmlTreeMessages.h"

namespace xml {
namespace {

// Escaping comes before quoting, so that the outer quotes remain delimiters. Readers undo it in
// reverse: unquote, then unescape.
std::string StoredForm(const TextArg& value) { return XmlQuote(XmlEscape(value.Text())); }

// At least four digits, after any sign.
std::string PaddedIndex(int32_t index) {
  std::array<char, 16> text{};
  // The precision counts digits only, so -5 gives -0005, where a width of 4 would give -005. The
  // longest result, -2147483648, needs 12 of the 16 characters with its terminator.
  std::snprintf(text.data(), text.size(), "%.4d", index);
  return text.data();
}

}  // namespace

TUtf8XmlNode::TUtf8XmlNode(TUtf8XmlDocument* document, const TextArg& name, const TextArg& value)
    : fDocument(document) {
  SetName(name);
  SetValueAsString(value);
}

std::unique_ptr<TUtf8XmlNode> TUtf8XmlNode::NewNode(TXmlElementType type) const {
  return std::make_unique<TUtf8XmlNode>(fDocument, type);
}

TUtf8XmlNode& TUtf8XmlNode::InsertNewNode(int index, TXmlElementType type) {
  NodeInsert(index, NewNode(type));
  // NodeInsert silently ignores a bad index, so callers must pass 0 to NodeCount for this access
  // to be valid.
  return *fNodes[index];
}

void TUtf8XmlNode::Assign(const TUtf8XmlNode& source) {
  // Copy first: the source may lie below or above this node.
  std::vector<std::unique_ptr<TUtf8XmlNode>> children;
  for (const auto& child : source.fNodes) {
    children.push_back(NewNode(xeNormal));
    // Each child lives on the heap behind its unique_ptr, so the parent pointers set during the
    // recursion stay right when the vector is moved below.
    children.back()->fParent = this;
    children.back()->Assign(*child);
  }
  fElementType = source.fElementType;
  fName = source.fName;
  fValue = source.fValue;
  fTag = source.fTag;
  fAttributes = source.fAttributes;
  // Comes last because it destroys the old children, and with them the source if it lies below
  // this node.
  fNodes = std::move(children);
}

// The list node's own name, value, attributes, tag and type are copied along with its children.
void TUtf8XmlNode::Assign(const TUtf8XmlDocument& source) { Assign(*source.RootNodeList()); }

void TUtf8XmlNode::Clear() {
  fName.clear();
  fValue.clear();
  AttributesClear();
  NodesClear();
}

void TUtf8XmlNode::Delete() {
  // This destroys the node, so nothing may touch it afterwards. A node without a parent is left to
  // its owner.
  if (fParent) fParent->NodeRemove(this);
}

bool TUtf8XmlNode::IsEmpty() const {
  return fValue.empty() && fNodes.empty() && AttributeCount() == 0;
}

bool TUtf8XmlNode::IsClear() const { return fName.empty() && IsEmpty(); }

void TUtf8XmlNode::SetName(const TextArg& name) {
  const std::string_view text = name.Text();
  // An unchanged name returns before the check. An empty name passes the check too, as it has no
  // character to reject.
  if (text == fName) return;
  if (std::any_of(text.begin(), text.end(), [](char c) { return IsBlank(c) || c == '\0'; })) {
    throw platform::Exception(platform::Format(kIllegalName, platform::Utf16(text)));
  }
  fName = text;
}

void TUtf8XmlNode::SetDocumentOfTree(TUtf8XmlDocument* document) {
  fDocument = document;
  for (const auto& child : fNodes) child->SetDocumentOfTree(document);
}

int TUtf8XmlNode::TreeDepth() const {
  // Starting at -1 leaves out the node above the root element: for /cfg/item, item has two nodes
  // above it and gets depth 1.
  int depth = -1;
  for (const TUtf8XmlNode* above = fParent; above; above = above->fParent) ++depth;
  return depth;
}

int TUtf8XmlNode::IndexInParent() const { return fParent ? fParent->NodeIndexOf(this) : -1; }

std::string TUtf8XmlNode::FullPath() const {
  // The topmost node adds nothing to the paths below it. For item in cfg, cfg has no grandparent
  // and gives "/cfg", and item then adds "/item". A node without a parent gives just its own name
  // after the slash.
  return (fParent && fParent->fParent ? fParent->FullPath() : "") + "/" + fName;
}

std::string TUtf8XmlNode::CascadedName() const {
  // Unlike FullPath, this includes the topmost node. A missing "Index" reads as 0: an unnamed top
  // gives "0000", cfg adds "_cfg0000", and an item with Index 12 adds "_item0012".
  return (fParent ? fParent->CascadedName() + "_" : "") + fName +
         PaddedIndex(ReadAttributeInteger("Index"));
}

int TUtf8XmlNode::AttributeIndexByname(const TextArg& name) const {
  return fAttributes.IndexOfName(name.Text());
}

bool TUtf8XmlNode::HasAttribute(const TextArg& name) const {
  return AttributeIndexByname(name) >= 0;
}

std::string TUtf8XmlNode::AttributeByName(const TextArg& name) const {
  return XmlUnescape(XmlUnquote(fAttributes.Values(name.Text())));
}

void TUtf8XmlNode::SetAttributeByName(const TextArg& name, const TextArg& value) {
  // Both checks come before the list is touched, so a raise leaves the attributes as they were.
  XmlRequireNoZero(name.Text(), fName);
  XmlRequireNoZero(value.Text(), fName);
  fAttributes.SetValues(name.Text(), StoredForm(value));
}

std::u16string TUtf8XmlNode::AttributeByNameWide(const TextArg& name) const {
  return platform::Utf16(AttributeByName(name));
}

void TUtf8XmlNode::AttributeAdd(const TextArg& name, const TextArg& value) {
  XmlRequireNoZero(name.Text(), fName);
  XmlRequireNoZero(value.Text(), fName);
  fAttributes.Add(TXmlUTF8StringList::Pair(name.Text(), StoredForm(value)));
}

void TUtf8XmlNode::AttributeAdd(const TextArg& name, int32_t value) {
  AttributeAdd(name, XmlIntToText(value));
}

void TUtf8XmlNode::SetAttributeName(int index, const TextArg& name) {
  // An invalid index gives an empty pair, so this test covers it together with an attribute that
  // has no value; neither is renamed.
  if (AttributePair(index).find('=') == std::string_view::npos) return;
  XmlRequireNoZero(name.Text(), fName);
  // The value goes back in its stored form, quotes included, so it is not escaped a second time.
  fAttributes.SetItems(index, TXmlUTF8StringList::Pair(name.Text(), fAttributes.ValueAt(index)));
}

std::string TUtf8XmlNode::AttributeValue(int index) const {
  return XmlUnescape(AttributeValueDirect(index));
}

void TUtf8XmlNode::SetAttributeValue(int index, const TextArg& value) {
  // Only escaping happens here; the Direct setter checks the index and adds the quotes.
  SetAttributeValueDirect(index, XmlEscape(value.Text()));
}

std::string_view TUtf8XmlNode::AttributeValueDirect(int index) const {
  return XmlUnquote(fAttributes.ValueAt(index));
}

// The text goes between the quotes as it is given, so the caller must have escaped it already.
void TUtf8XmlNode::SetAttributeValueDirect(int index, const TextArg& value) {
  if (!fAttributes.HasIndex(index)) return;
  XmlRequireNoZero(value.Text(), fName);
  // An attribute that had no value is all name.
  const std::string_view pair = AttributePair(index);
  const std::string_view name = pair.substr(0, pair.find('='));
  fAttributes.SetItems(index, TXmlUTF8StringList::Pair(name, XmlQuote(value.Text())));
}

int32_t TUtf8XmlNode::AttributeValueAsInteger(int index) const {
  return platform::ParseInt(AttributeValue(index)).value_or(0);
}

void TUtf8XmlNode::SetAttributeValueAsInteger(int index, int32_t value) {
  SetAttributeValue(index, XmlIntToText(value));
}

std::u16string TUtf8XmlNode::AttributeValueAsUnicodeString(int index) const {
  return platform::Utf16(AttributeValue(index));
}

int TUtf8XmlNode::TotalNodeCount() const {
  int count = NodeCount();
  // Each level counts its direct children and leaves deeper ones to the recursion: two children,
  // one of them with three leaves, give 2 + 3 = 5.
  for (const auto& child : fNodes) count += child->TotalNodeCount();
  return count;
}

int TUtf8XmlNode::NodeAdd(std::unique_ptr<TUtf8XmlNode> node) {
  if (!node) return -1;
  // NodeInsert sets only the parent, so the document has to be passed down the subtree here.
  node->SetDocumentOfTree(fDocument);
  NodeInsert(NodeCount(), std::move(node));
  return NodeCount() - 1;
}

void TUtf8XmlNode::NodeInsert(int index, std::unique_ptr<TUtf8XmlNode>&& node) {
  // On refusal nothing has been moved out of the reference, so the caller still owns the node.
  if (!node || !CanInsertAt(index)) return;
  node->fParent = this;
  fNodes.insert(fNodes.begin() + index, std::move(node));
}

TUtf8XmlNode* TUtf8XmlNode::NodeNew(const TextArg& name) {
  return NodeNewAtIndex(NodeCount(), name);
}

TUtf8XmlNode* TUtf8XmlNode::NodeNewAtIndex(int index, const TextArg& name) {
  if (!CanInsertAt(index)) return nullptr;
  std::unique_ptr<TUtf8XmlNode> node = NewNode(xeNormal);
  // Naming comes before insertion: if SetName raises, the new node is dropped and the children are
  // unchanged.
  node->SetName(name);
  NodeInsert(index, std::move(node));
  return Nodes(index);
}

TUtf8XmlNode* TUtf8XmlNode::NodeFindOrCreate(const TextArg& name) {
  TUtf8XmlNode* node = NodeByName(name);
  // The match ignores case, so a node found this way may be spelled differently from the name
  // asked for.
  return node ? node : NodeNew(name);
}

void TUtf8XmlNode::NodeDelete(int index) {
  if (HasIndex(index)) fNodes.erase(fNodes.begin() + index);
}

int TUtf8XmlNode::NodeRemove(const TUtf8XmlNode* node) {
  const int index = NodeIndexOf(node);
  // For a node that is not a child the index is -1, which NodeDelete ignores, and -1 is returned.
  NodeDelete(index);
  return index;
}

std::unique_ptr<TUtf8XmlNode> TUtf8XmlNode::NodeExtract(const TUtf8XmlNode* node) {
  const int index = NodeIndexOf(node);
  if (index < 0) return nullptr;
  // Ownership is moved out first, leaving a null entry; erasing the entry directly would destroy
  // the node.
  std::unique_ptr<TUtf8XmlNode> extracted = std::move(fNodes[index]);
  NodeDelete(index);
  return extracted;
}

void TUtf8XmlNode::NodeExchange(int index1, int index2) {
  // Only the owning pointers trade places, so pointers to either node stay valid.
  if (HasIndex(index1) && HasIndex(index2)) fNodes[index1].swap(fNodes[index2]);
}

void TUtf8XmlNode::DeleteEmptyNodes() {
  for (const auto& child : fNodes) child->DeleteEmptyNodes();
  // A name alone does not keep a child, since IsEmpty ignores it. This node itself stays even when
  // it ends up empty, and pointers to removed children become invalid.
  std::erase_if(fNodes, [](const auto& child) { return child->IsEmpty(); });
}

}  // namespace xml
