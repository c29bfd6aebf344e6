// Searching, comparing and sorting nodes.
#include <utility>

#include "xml/XmlTreeDocument.h"
#include "xml/XmlTreeNode.h"

namespace xml {
namespace {

// The first index from `from` on whose child is `wanted`, or -1.
template <typename Predicate>
int IndexWhere(const TUtf8XmlNode& parent, int from, const Predicate& wanted) {
  for (int i = from < 0 ? 0 : from; i < parent.NodeCount(); ++i) {
    if (wanted(*parent.Nodes(i))) return i;
  }
  return -1;
}

// The first descendant in document order that is `wanted`, or null.
template <typename Predicate>
TUtf8XmlNode* DescendantWhere(const TUtf8XmlNode& parent, const Predicate& wanted) {
  for (int i = 0; i < parent.NodeCount(); ++i) {
    TUtf8XmlNode& child = *parent.Nodes(i);
    if (wanted(child)) return &child;
    if (TUtf8XmlNode* found = DescendantWhere(child, wanted)) return found;
  }
  return nullptr;
}

// Compares from the end, so that no FullPath need be built.
bool HasFullPath(const TUtf8XmlNode& node, std::string_view path) {
  if (path.size() <= node.Name().size()) return false;
  const size_t slash = path.size() - node.Name().size() - 1;
  if (path[slash] != '/' || !XmlSameText(path.substr(slash + 1), node.Name())) return false;
  const TUtf8XmlNode* parent = node.Parent();
  return parent && parent->Parent() ? HasFullPath(*parent, path.substr(0, slash)) : slash == 0;
}

bool MatchesNodeName(const TUtf8XmlNode& node, std::string_view pattern) {
  return pattern.starts_with('/') ? HasFullPath(node, pattern) : XmlSameText(node.Name(), pattern);
}

bool SameValue(const TUtf8XmlNode& a, const TUtf8XmlNode& b) {
  return XmlSameText(a.ValueAsString(), b.ValueAsString());
}

bool AttributesMatch(const TUtf8XmlNode& node, const TUtf8XmlNode& other,
                     const TXmlCompareOptions& options) {
  if (!options.xcAttribNames && !options.xcAttribValues) return true;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const int twin = other.AttributeIndexByname(node.AttributeName(i));
    if (twin < 0) {
      if (options.xcAttribNames) return false;
    } else if (options.xcAttribValues &&
               !XmlSameText(node.AttributeValue(i), other.AttributeValue(twin))) {
      return false;
    }
  }
  return true;
}

bool NodeItselfMatches(const TUtf8XmlNode& node, const TUtf8XmlNode& other,
                       const TXmlCompareOptions& options) {
  return (!options.xcNodeName || XmlSameText(node.Name(), other.Name())) &&
         (!options.xcNodeType || node.ElementType() == other.ElementType()) &&
         (!options.xcNodeValue || SameValue(node, other)) &&
         (!options.xcAttribCount || node.AttributeCount() == other.AttributeCount()) &&
         AttributesMatch(node, other, options) &&
         (!options.xcChildCount || node.NodeCount() == other.NodeCount());
}

void CollectMismatches(const TUtf8XmlNode& node, const TUtf8XmlNode& other,
                       const TXmlCompareOptions& options, std::vector<const TUtf8XmlNode*>& found) {
  if (options.xcChildNames || options.xcChildValues || options.xcRecursive) {
    for (int i = 0; i < node.NodeCount(); ++i) {
      const TUtf8XmlNode& child = *node.Nodes(i);
      const TUtf8XmlNode* twin = other.NodeByName(child.Name());
      if (twin ? options.xcChildValues && !SameValue(child, *twin) : options.xcChildNames) {
        found.push_back(&child);
      }
      if (twin && options.xcRecursive) CollectMismatches(child, *twin, options, found);
    }
  }
  if (!NodeItselfMatches(node, other, options)) found.insert(found.begin(), &node);
}

struct Range {
  int first;
  int last;
};

// One round of a quicksort, which returns the two ranges that are still to be sorted. It is not
// std::sort because the comparison is the caller's: it may raise, or contradict itself.
std::pair<Range, Range> Partition(TUtf8XmlNode& parent, Range range,
                                  const TXmlNodeCompareFunction& compare) {
  TUtf8XmlNode& pivot = *parent.Nodes((range.first + range.last) / 2);
  const auto order = [&](int index) {
    TUtf8XmlNode& child = *parent.Nodes(index);
    return &child == &pivot ? 0 : compare(child, pivot);
  };
  int up = range.first;
  int down = range.last;
  while (up <= down) {
    while (up < range.last && order(up) < 0) ++up;
    while (down > range.first && order(down) > 0) --down;
    if (up <= down) parent.NodeExchange(up++, down--);
  }
  return {{range.first, down}, {up, range.last}};
}

int CompareNames(TUtf8XmlNode& a, TUtf8XmlNode& b) { return XmlCompareText(a.Name(), b.Name()); }

}  // namespace

int TUtf8XmlNode::NodeIndexOf(const TUtf8XmlNode* node) const {
  return IndexWhere(*this, 0, [&](const TUtf8XmlNode& child) { return &child == node; });
}

int TUtf8XmlNode::NodeIndexByNameFrom(const TextArg& name, int from) const {
  return IndexWhere(*this, from, [&](const TUtf8XmlNode& child) {
    return XmlSameText(child.fName, name.Text());
  });
}

TXmlNodeList TUtf8XmlNode::NodesByName(const TextArg& name) const {
  TXmlNodeList found;
  if (name.Text().empty()) return found;
  for (const auto& child : fNodes) {
    if (XmlSameText(child->fName, name.Text())) found.push_back(child.get());
  }
  return found;
}

TUtf8XmlNode* TUtf8XmlNode::NodeByElementType(TXmlElementType type) const {
  return Nodes(
      IndexWhere(*this, 0, [&](const TUtf8XmlNode& child) { return child.fElementType == type; }));
}

TUtf8XmlNode* TUtf8XmlNode::FindNode(const TextArg& nodeName) const {
  return DescendantWhere(
      *this, [&](const TUtf8XmlNode& node) { return MatchesNodeName(node, nodeName.Text()); });
}

TXmlNodeList TUtf8XmlNode::FindNodes(const TextArg& nodeName) const {
  TXmlNodeList found;
  DescendantWhere(*this, [&](TUtf8XmlNode& node) {
    if (MatchesNodeName(node, nodeName.Text())) found.push_back(&node);
    return false;
  });
  return found;
}

TUtf8XmlNode* TUtf8XmlNode::NodeByAttributeValue(const TextArg& nodeName, const TextArg& attribName,
                                                 const TextArg& attribValue,
                                                 bool shouldRecurse) const {
  const auto wanted = [&](const TUtf8XmlNode& node) {
    return XmlSameText(node.fName, nodeName.Text()) && node.HasAttribute(attribName) &&
           XmlSameText(node.AttributeByName(attribName), attribValue.Text());
  };
  return shouldRecurse ? DescendantWhere(*this, wanted) : Nodes(IndexWhere(*this, 0, wanted));
}

bool TUtf8XmlNode::IsEqualTo(const TUtf8XmlNode* other, const TXmlCompareOptions& options) const {
  return other && MismatchNodes(*other, options).empty();
}

std::vector<const TUtf8XmlNode*> TUtf8XmlNode::MismatchNodes(
    const TUtf8XmlNode& other, const TXmlCompareOptions& options) const {
  std::vector<const TUtf8XmlNode*> found;
  CollectMismatches(*this, other, options, found);
  return found;
}

void TUtf8XmlNode::SortChildNodes(const TXmlNodeCompareFunction& compare) {
  TXmlNodeCompareFunction chosen = compare;
  if (!chosen && fDocument) chosen = fDocument->OnNodeCompare();
  if (!chosen) chosen = CompareNames;

  for (std::vector<Range> unsorted = {{0, NodeCount() - 1}}; !unsorted.empty();) {
    const Range range = unsorted.back();
    unsorted.pop_back();
    if (range.first >= range.last) continue;
    const auto [low, high] = Partition(*this, range, chosen);
    unsorted.insert(unsorted.end(), {high, low});
  }
}

}  // namespace xml
