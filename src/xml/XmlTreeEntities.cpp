// Replaces references to the entities of a DOCTYPE.
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/Format.h"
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

// It looks no further than the first character that is not a blank, so that asking it of each rest
// of a long run costs nothing.
bool HasText(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

using Entities = std::unordered_map<std::string, std::string>;

const std::string* Find(const Entities& entities, const std::string& name) {
  const auto entity = entities.find(name);
  return entity == entities.end() ? nullptr : &entity->second;
}

}  // namespace

// Resolves a node and what is below it in document order, each node in its turn, as if each
// reference were looked up in the DOCTYPE as it stands at that moment.
class EntityResolver {
 public:
  // Takes the entities from the DOCTYPE before anything is moved.
  explicit EntityResolver(TUtf8XmlDocument* document) : fDocument(document) {
    if (!document) return;
    fDeclared = document->Entities();
    for (const auto& node : document->RootNodeList()->fNodes) {
      if (node->fElementType == xeDoctype) fDoctypes.insert(node.get());
    }
  }

  // A run of text that is resolved on its own puts what its first reference expands to into its
  // parent, and leaves that to be resolved.
  void ResolveAlone(TUtf8XmlNode& node, int level) {
    if (node.fElementType == xeCharData && node.fParent) {
      TUtf8XmlNode& parent = *node.fParent;
      Expansion expansion = Expand(node, 0, level);
      const int index = node.IndexInParent() + 1;
      NoteInserted(parent, index, expansion);
      std::vector<std::unique_ptr<TUtf8XmlNode>> nodes;
      for (auto& [inserted, skip] : expansion) {
        inserted->fValue.erase(0, skip);
        inserted->fParent = &parent;
        nodes.push_back(std::move(inserted));
      }
      parent.fNodes.insert(parent.fNodes.begin() + index, std::make_move_iterator(nodes.begin()),
                           std::make_move_iterator(nodes.end()));
    }
    Resolve(node, level);
  }

 private:
  // A node that is still to be placed, and the bytes at the front of its value that are not its
  // own: a run that follows a reference keeps the whole text of the run it came from, so that a
  // run with many references is not copied anew for each of them.
  struct Pending {
    std::unique_ptr<TUtf8XmlNode> node;
    size_t skip = 0;
  };
  // In document order.
  using Expansion = std::vector<Pending>;

  // `level` is the one at which the parser reads the node.
  void Resolve(TUtf8XmlNode& node, int level) {
    Expansion front = node.fElementType == xeNormal ? Expand(node, 0, level + 1) : Expansion();
    NoteInserted(node, 0, front);
    // Lays the children out anew in one pass, so that no insertion moves the children behind it.
    std::vector<Pending> pending;  // the next to place is the last
    pending.reserve(node.fNodes.size() + front.size());
    for (auto child = node.fNodes.rbegin(); child != node.fNodes.rend(); ++child) {
      pending.push_back({std::move(*child)});
    }
    node.fNodes.clear();
    std::move(front.rbegin(), front.rend(), std::back_inserter(pending));
    try {
      ResolveAttributes(node);
      ResolveChildren(node, pending, level + 1);
    } catch (...) {
      // The tree keeps what is not resolved yet.
      for (auto entry = pending.rbegin(); entry != pending.rend(); ++entry) {
        entry->node->fValue.erase(0, entry->skip);
        entry->node->fParent = &node;
        node.fNodes.push_back(std::move(entry->node));
      }
      throw;
    }
    std::erase_if(node.fNodes, [](const auto& child) {
      return child->fElementType == xeCharData && child->fValue.empty();
    });
  }

  // What a run of text expands to comes right after the run, and is resolved next.
  void ResolveChildren(TUtf8XmlNode& node, std::vector<Pending>& pending, int level) {
    while (!pending.empty()) {
      Pending next = std::move(pending.back());
      pending.pop_back();
      TUtf8XmlNode& child = *node.fNodes.emplace_back(std::move(next.node));
      child.fParent = &node;
      if (fPassed && child.fElementType == xeEntity && fDoctypes.contains(&node)) Pass(child);
      if (child.fElementType == xeCharData) {
        Expansion expansion = Expand(child, next.skip, level);
        NoteInserted(node, node.fNodes.size(), expansion);
        std::move(expansion.rbegin(), expansion.rend(), std::back_inserter(pending));
      }
      Resolve(child, level);
    }
  }

  // Splits the node's value, from `skip` on, at its first reference. When that stands for markup,
  // the node keeps the text before it, and the nodes of the markup take the place of the rest,
  // followed by a run with the text behind the reference unless that is only blanks.
  Expansion Expand(TUtf8XmlNode& node, size_t skip, int level) {
    const std::string_view value = std::string_view(node.fValue).substr(skip);
    const std::optional<Reference> reference = FirstReference(value);
    std::vector<std::unique_ptr<TUtf8XmlNode>> markup;
    try {
      if (reference && !reference->name.empty()) markup = ParseEntity(node, reference->name, level);
    } catch (...) {
      node.fValue.erase(0, skip);
      throw;
    }
    if (markup.empty()) {
      node.fValue.erase(0, skip);
      return {};
    }

    const size_t restAt = node.fValue.size() - reference->after.size();
    const bool restHasText = HasText(reference->after);
    std::string run = std::move(node.fValue);
    node.fValue.assign(run, skip, reference->before.size());
    // Text before the markup that is only blanks is the layout around it.
    if (node.fElementType == xeCharData && !HasText(node.fValue)) node.fValue.clear();

    Expansion expansion;
    expansion.reserve(markup.size() + 1);
    for (auto& part : markup) expansion.push_back({std::move(part)});
    if (restHasText) {
      expansion.push_back({node.NewNode(xeCharData), restAt});
      expansion.back().node->fValue = std::move(run);
    }
    return expansion;
  }

  // All that the replacement text holds, runs of text and empty elements too, as long as it holds
  // markup: a text alone is not put into the text of an element.
  std::vector<std::unique_ptr<TUtf8XmlNode>> ParseEntity(const TUtf8XmlNode& owner,
                                                         std::string_view name, int level) {
    const std::string text = ReplacementOf(name);
    if (text.find('<') == std::string::npos) return {};
    Input input(text);
    return Parser(input, fDocument).ReadFragment(owner, level);
  }

  void ResolveAttributes(TUtf8XmlNode& node) {
    for (int i = 0; i < node.AttributeCount(); ++i) {
      if (node.AttributePair(i).find('=') == std::string_view::npos) continue;  // it has no value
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
    if (!fDocument) return {};
    const std::string key(name);
    const std::string* found = fPassed ? Find(*fPassed, key) : nullptr;
    if (!found) found = Find(fDeclared, key);
    std::string text = found ? *found : std::string();
    fExpanded += text.size();
    if (fExpanded > kMaxEntityExpansion) {
      throw platform::EFilerError(platform::Format(kEntitiesTooLarge, kMaxEntityExpansion));
    }
    return text;
  }

  // Notes the declarations that `inserted` puts into the DOCTYPE, or the document as a DOCTYPE of
  // its own, at `index` of `parent`. What is inserted comes after all that resolution has passed,
  // and before all that it has still to reach.
  void NoteInserted(const TUtf8XmlNode& parent, size_t index, const Expansion& inserted) {
    const bool intoDocument = fDocument && &parent == fDocument->RootNodeList();
    const bool intoDoctype = fDoctypes.contains(&parent);
    const auto declares = [&](const Pending& entry) {
      return entry.node->fElementType == (intoDocument ? xeDoctype : xeEntity);
    };
    if ((!intoDocument && !intoDoctype) ||
        std::none_of(inserted.begin(), inserted.end(), declares)) {
      return;
    }

    if (!fPassed) fPassed = PassedAt(parent, index);
    if (intoDoctype) {
      for (const Pending& entry : inserted) {
        if (declares(entry)) Pass(*entry.node);
      }
      return;
    }
    // The declarations of a new DOCTYPE are passed as its turn comes, but come before all others
    // that are still to be reached.
    for (auto doctype = inserted.rbegin(); doctype != inserted.rend(); ++doctype) {
      if (!declares(*doctype)) continue;
      fDoctypes.insert(doctype->node.get());
      const auto& declarations = doctype->node->fNodes;
      for (auto entity = declarations.rbegin(); entity != declarations.rend(); ++entity) {
        if ((*entity)->fElementType != xeEntity) continue;
        fDeclared[(*entity)->fName] = TUtf8XmlDocument::ReplacementText(**entity);
      }
    }
  }

  // The declarations that stand before `index` of `parent`, which is the document's list of
  // nodes or a DOCTYPE in it.
  Entities PassedAt(const TUtf8XmlNode& parent, size_t index) const {
    Entities passed;
    const auto pass = [&](const TUtf8XmlNode& doctype, size_t end) {
      for (size_t i = 0; i < end; ++i) {
        const TUtf8XmlNode& entity = *doctype.fNodes[i];
        if (entity.fElementType != xeEntity) continue;
        passed.try_emplace(entity.fName, TUtf8XmlDocument::ReplacementText(entity));
      }
    };
    const auto& topLevel = fDocument->RootNodeList()->fNodes;
    for (size_t i = 0; i < topLevel.size(); ++i) {
      const TUtf8XmlNode& node = *topLevel[i];
      if (&parent == fDocument->RootNodeList() && i == index) break;
      if (&parent == &node) {
        pass(node, index);
        break;
      }
      if (fDoctypes.contains(&node)) pass(node, node.fNodes.size());
    }
    return passed;
  }

  // For a declaration that resolution has reached in the DOCTYPE.
  void Pass(const TUtf8XmlNode& entity) {
    fPassed->try_emplace(entity.fName, TUtf8XmlDocument::ReplacementText(entity));
  }

  TUtf8XmlDocument* fDocument;
  // The first declaration of each name, as the DOCTYPE held them before resolution began, and
  // those of a DOCTYPE that resolution has put into the document.
  Entities fDeclared;
  // Only once resolution has put a declaration into the DOCTYPE: the first of each name of those
  // that stand before the place that it has reached. They come before any in fDeclared.
  std::optional<Entities> fPassed;
  // The DOCTYPEs of the document, whose declarations count.
  std::unordered_set<const TUtf8XmlNode*> fDoctypes;
  size_t fExpanded = 0;
};

void TUtf8XmlNode::ResolveEntityReferences() {
  EntityResolver(fDocument).ResolveAlone(*this, LevelOf(*this));
}

}  // namespace xml
