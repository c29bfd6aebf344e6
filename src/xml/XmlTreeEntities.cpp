// Replaces references to the entities of a DOCTYPE.
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "xml/XmlTreeDocument.h"
#include "xml/XmlTreeMessages.h"
#include "xml/XmlTreeParser.h"

namespace xml {
namespace {

struct Reference {
  std::string_view before;
  std::string_view name;
  std::string_view after;
};

std::optional<Reference> FirstReference(std::string_view text) {
  const size_t begin = text.find('&');
  const size_t end = text.find(';', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return Reference{text.substr(0, begin), text.substr(begin + 1, end - begin - 1),
                   text.substr(end + 1)};
}

bool HasText(std::string_view text) { return !platform::Trim(text).empty(); }

}  // namespace

class EntityResolver {
 public:
  explicit EntityResolver(TUtf8XmlDocument* document) : fDocument(document) {}

  // A run of text that is resolved on its own puts what it expands to into its parent.
  void ResolveAlone(TUtf8XmlNode& node, int level) {
    if (node.fElementType == xeCharData && node.fParent) {
      TUtf8XmlNode& parent = *node.fParent;
      Nodes nodes = ExpandText(node, level);
      for (const auto& inserted : nodes) inserted->fParent = &parent;
      parent.fNodes.insert(parent.fNodes.begin() + node.IndexInParent() + 1,
                           std::make_move_iterator(nodes.begin()),
                           std::make_move_iterator(nodes.end()));
    }
    Resolve(node, level);
  }

 private:
  using Nodes = std::vector<std::unique_ptr<TUtf8XmlNode>>;

  // `level` is the one at which the parser reads the node.
  void Resolve(TUtf8XmlNode& node, int level) {
    Nodes front = node.fElementType == xeNormal ? ExpandValue(node, level + 1) : Nodes();
    ResolveAttributes(node);
    ExpandRuns(node, std::move(front), level + 1);
    for (int i = 0; i < node.NodeCount(); ++i) Resolve(*node.Nodes(i), level + 1);
    std::erase_if(node.fNodes, [](const auto& child) {
      return child->fElementType == xeCharData && child->fValue.empty();
    });
  }

  // Lays out the children anew, each run of text followed by what it expands to, in one pass: no
  // insertion moves the children behind it. The text of what is inserted holds no markup to expand.
  void ExpandRuns(TUtf8XmlNode& node, Nodes front, int level) {
    Nodes children = std::move(front);
    children.reserve(children.size() + node.fNodes.size());
    std::move(node.fNodes.begin(), node.fNodes.end(), std::back_inserter(children));
    node.fNodes.clear();
    auto next = children.begin();
    try {
      for (; next != children.end(); ++next) {
        TUtf8XmlNode& child = **next;
        child.fParent = &node;
        Nodes inserted = child.fElementType == xeCharData ? ExpandText(child, level) : Nodes();
        node.fNodes.push_back(std::move(*next));
        for (auto& part : inserted) {
          part->fParent = &node;
          node.fNodes.push_back(std::move(part));
        }
      }
    } catch (...) {
      // The tree keeps what is not resolved yet.
      std::move(next, children.end(), std::back_inserter(node.fNodes));
      throw;
    }
  }

  // A run of text keeps what stands before its first reference, unless that is only blanks.
  Nodes ExpandText(TUtf8XmlNode& node, int level) {
    Nodes nodes = ExpandValue(node, level);
    if (!nodes.empty() && !HasText(node.fValue)) node.fValue.clear();
    return nodes;
  }

  // Cuts the node's value at its first reference if that stands for markup, and returns the nodes
  // that take the place of the rest. It goes on until a reference does not.
  Nodes ExpandValue(TUtf8XmlNode& node, int level) {
    Nodes nodes;
    const auto addText = [&](std::string_view text) {
      if (!HasText(text)) return;
      nodes.push_back(node.NewNode(xeCharData));
      nodes.back()->fValue = text;
    };

    std::string_view rest = node.fValue;
    size_t keptLength = rest.size();
    while (const std::optional<Reference> reference = FirstReference(rest)) {
      Nodes markup = ParseEntity(node, reference->name, level);
      if (markup.empty()) break;
      if (nodes.empty()) {
        keptLength = reference->before.size();
      } else {
        addText(reference->before);
      }
      for (auto& part : markup) nodes.push_back(std::move(part));
      rest = reference->after;
    }
    if (!nodes.empty()) addText(rest);
    node.fValue.resize(keptLength);
    return nodes;
  }

  Nodes ParseEntity(const TUtf8XmlNode& owner, std::string_view name, int level) {
    const std::string text = ReplacementOf(name);
    Input input(text);
    Nodes nodes;
    for (Parser parser(input, fDocument); parser.SkipToNode();) {
      std::unique_ptr<TUtf8XmlNode> node = owner.NewNode(xeNormal);
      parser.ReadNode(*node, level);
      if (!node->IsEmpty()) nodes.push_back(std::move(node));
    }
    return nodes;
  }

  void ResolveAttributes(TUtf8XmlNode& node) {
    for (int i = 0; i < node.AttributeCount(); ++i) {
      if (node.AttributeName(i).empty()) continue;  // it has no value
      node.SetAttributeValue(i, Substituted(node.AttributeValue(i)));
    }
  }

  std::string Substituted(std::string_view text) {
    std::string result;
    while (const std::optional<Reference> reference = FirstReference(text)) {
      const std::string replacement = ReplacementOf(reference->name);
      if (replacement.empty()) {
        result.append(text.substr(0, text.size() - reference->after.size()));
      } else {
        result.append(reference->before).append(replacement);
      }
      text = reference->after;
    }
    result.append(text);
    return result;
  }

  std::string ReplacementOf(std::string_view name) {
    if (!fDocument || name.empty()) return {};
    if (!fEntities) fEntities = fDocument->Entities();
    const auto entity = fEntities->find(std::string(name));
    std::string text = entity == fEntities->end() ? std::string() : entity->second;
    fExpanded += text.size();
    if (fExpanded > kMaxEntityExpansion) {
      throw platform::EFilerError(platform::Format(kEntitiesTooLarge, kMaxEntityExpansion));
    }
    return text;
  }

  TUtf8XmlDocument* fDocument;
  // Those that the DOCTYPE declares when the first reference is looked up.
  std::optional<std::unordered_map<std::string, std::string>> fEntities;
  size_t fExpanded = 0;
};

void TUtf8XmlNode::ResolveEntityReferences() {
  EntityResolver(fDocument).ResolveAlone(*this, LevelOf(*this));
}

}  // namespace xml
