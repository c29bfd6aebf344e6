// Replaces references to the entities of a DOCTYPE.
#include <optional>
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

  void Resolve(TUtf8XmlNode& node, int level) {
    if (node.fElementType == xeNormal) {
      Insert(node, 0, ExpandValue(node, level + 1));
    } else if (node.fElementType == xeCharData && node.fParent) {
      if (Nodes nodes = ExpandValue(node, level); !nodes.empty()) {
        if (!HasText(node.fValue)) node.fValue.clear();
        Insert(*node.fParent, node.IndexInParent() + 1, std::move(nodes));
      }
    }
    ResolveAttributes(node);
    // The list grows meanwhile, and what is inserted is resolved in its turn.
    for (int i = 0; i < node.NodeCount(); ++i) Resolve(*node.Nodes(i), level + 1);
    std::erase_if(node.fNodes, [](const auto& child) {
      return child->fElementType == xeCharData && child->fValue.empty();
    });
  }

 private:
  using Nodes = std::vector<std::unique_ptr<TUtf8XmlNode>>;

  static void Insert(TUtf8XmlNode& parent, int index, Nodes nodes) {
    for (const auto& node : nodes) node->fParent = &parent;
    parent.fNodes.insert(parent.fNodes.begin() + index, std::make_move_iterator(nodes.begin()),
                         std::make_move_iterator(nodes.end()));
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
    std::string text = fDocument->EntityByName(name);
    fExpanded += text.size();
    if (fExpanded > kMaxEntityExpansion) {
      throw platform::EFilerError(platform::Format(kEntitiesTooLarge, kMaxEntityExpansion));
    }
    return text;
  }

  TUtf8XmlDocument* fDocument;
  size_t fExpanded = 0;
};

void TUtf8XmlNode::ResolveEntityReferences() {
  EntityResolver(fDocument).Resolve(*this, LevelOf(*this));
}

}  // namespace xml
