// The document's variables. They are looked up without a path text, because their names come out
// of the file and may hold any character.
#include <functional>
#include <utility>
#include <vector>

#include "QuorlsMap/QuorlsMapDoc.h"
#include "QuorlsMap/QuorlsMapMessages.h"
#include "xml/XmlTreeMessages.h"

namespace quorl {
namespace {

using platform::Format;
using xml::TWideXmlNode;

constexpr size_t kNone = std::u16string_view::npos;
constexpr std::u16string_view kVariables = u"Variables";
constexpr std::u16string_view kNewVar = uR"(Variables/Var[@name=""])";

// The expansion of one text.
class Expansion {
 public:
  using Lookup = std::function<const TWideXmlNode*(std::u16string_view name)>;

  Expansion(TVarDelimiters delimiters, Lookup findVar)
      : fDelimiters(std::move(delimiters)), fFindVar(std::move(findVar)) {}

  std::u16string Run(std::u16string_view text) {
    std::u16string expanded = Expand(text);
    if (Exhausted()) expanded = text;
    return expanded;
  }

 private:
  static constexpr size_t kMaxDepth = 32;
  // For all the values that are read and put in, so it bounds time as well as memory.
  static constexpr size_t kMaxCharacters = 256 * 1024;

  struct OpenVariable {
    std::u16string_view name;
    bool refersToItself = false;
  };

  bool Exhausted() const { return fTooDeep || fCharacters > kMaxCharacters; }

  std::u16string Expand(std::u16string_view text) {
    std::u16string result;
    while (!Exhausted()) {
      const size_t begin = text.find(fDelimiters.begin);
      if (begin == kNone) break;
      const size_t nameAt = begin + fDelimiters.begin.size();
      const size_t end = text.find(fDelimiters.end);
      if (end == kNone || end < nameAt) break;

      const std::u16string value = ValueOf(text.substr(nameAt, end - nameAt));
      const size_t rest = end + fDelimiters.end.size();
      platform::Append(result, text.substr(0, value.empty() ? rest : begin), value);
      text.remove_prefix(rest);
    }
    result += text;
    return result;
  }

  // Empty when the reference is to stay.
  std::u16string ValueOf(std::u16string_view name) {
    if (ClosesCycle(name)) return {};
    const TWideXmlNode* var = fFindVar(name);
    if (!var) return {};
    if (fOpen.size() == kMaxDepth) fTooDeep = true;

    const std::u16string written = var->AttributeByName("value");
    fOpen.push_back({name});
    fCharacters += written.size();
    std::u16string value = Expand(written);
    fCharacters += value.size();
    if (fOpen.back().refersToItself) value.clear();
    fOpen.pop_back();
    return value;
  }

  // Marks the variables on the cycle, if there is one.
  bool ClosesCycle(std::u16string_view name) {
    bool onCycle = false;
    for (OpenVariable& open : fOpen) {
      onCycle = onCycle || open.name == name;
      if (onCycle) open.refersToItself = true;
    }
    return onCycle;
  }

  TVarDelimiters fDelimiters;
  Lookup fFindVar;
  std::vector<OpenVariable> fOpen;  // those being expanded, outermost first
  size_t fCharacters = 0;
  bool fTooDeep = false;
};

// Whether an attribute value, or the text of a childless element, in this tree passes the test.
bool AnyValue(const TWideXmlNode& node, const std::function<bool(std::u16string_view)>& test) {
  if (node.ElementType() != xml::xeNormal) return false;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    if (test(node.AttributeValue(i))) return true;
  }
  for (int i = 0; i < node.NodeCount(); ++i) {
    if (AnyValue(*node.Nodes(i), test)) return true;
  }
  return node.NodeCount() == 0 && test(node.ValueAsString());
}

void MakeFirstChild(TWideXmlNode& node) {
  TWideXmlNode& parent = *node.Parent();
  parent.NodeInsert(0, parent.NodeExtract(&node));
}

}  // namespace

TWideXmlNode* TQuorlXmlDoc::VariablesNode() const {
  const Node* root = Root();
  return root ? FindChild(*root, {.xeTagName = kVariables}, true) : nullptr;
}

TWideXmlNode* TQuorlXmlDoc::FindVar(const Node* parentNode, std::u16string_view varName) const {
  if (!parentNode) parentNode = Root();
  const Node* variables = parentNode ? parentNode->NodeByName(kVariables) : nullptr;
  if (!variables) return nullptr;
  const TXPathAttribute named{.xaAttributeID = u"name", .xaAttributeValue = varName};
  return FindChild(*variables, {.xeTagName = u"Var", .xeAttributes = {named}}, true);
}

TVarDelimiters TQuorlXmlDoc::Delimiters() const {
  const Node* variables = VariablesNode();
  if (!variables) return {};
  return {variables->AttributeByName("begin"), variables->AttributeByName("end")};
}

std::u16string TQuorlXmlDoc::ExpandVarsIn(std::u16string_view value) const {
  TVarDelimiters delimiters = Delimiters();
  if (!delimiters) return std::u16string(value);
  const auto findVar = [this](std::u16string_view name) { return FindVar(nullptr, name); };
  return Expansion(std::move(delimiters), findVar).Run(value);
}

std::u16string TQuorlXmlDoc::VarValue(std::u16string_view varName) {
  BeginLookup();
  Node* var = FindVar(nullptr, varName);
  if (!var) return {};
  fLast = {.lndLastNode = var, .lndLastNodeAttrFound = var->HasAttribute("value")};
  return ExpandVarsIn(var->AttributeByName("value"));
}

TVarDelimiters TQuorlXmlDoc::VarGetDelimiters() {
  BeginLookup();
  fLast.lndLastNode = VariablesNode();
  return Delimiters();
}

bool TQuorlXmlDoc::VarDelimitersInUse() const {
  const TVarDelimiters delimiters = Delimiters();
  return delimiters && AnyValue(*Root(), [&](std::u16string_view value) {
           return value.find(delimiters.begin) != kNone && value.find(delimiters.end) != kNone;
         });
}

bool TQuorlXmlDoc::VarIsInUse(const Node* parentNode, std::u16string_view varName) const {
  const TVarDelimiters delimiters = Delimiters();
  if (!delimiters) return false;
  const std::u16string reference = platform::Concat(delimiters.begin, varName, delimiters.end);
  return AnyValue(parentNode ? *parentNode : *Root(),
                  [&](std::u16string_view value) { return value.find(reference) != kNone; });
}

bool TQuorlXmlDoc::SaveVarDelimiters(std::u16string_view beginDelimiter,
                                     std::u16string_view endDelimiter) {
  const TVarDelimiters current = VarGetDelimiters();
  if (current.begin == beginDelimiter && current.end == endDelimiter) return true;
  if (VarDelimitersInUse()) {
    fLastError =
        Format(msg::kDelimitersInUse, beginDelimiter, endDelimiter, current.begin, current.end);
    return false;
  }
  Node* variables = QNodeCommon(nullptr, kVariables, true);
  if (!variables) {
    fLastError = xml::kRootNotDefined;
    return false;
  }
  variables->SetAttributeByName("begin", beginDelimiter);
  variables->SetAttributeByName("end", endDelimiter);
  MakeFirstChild(*variables);
  return true;
}

bool TQuorlXmlDoc::SaveVar(Node* parentNode, std::u16string_view varName,
                           std::u16string_view value) {
  // The empty reference stays as it is written.
  if (varName.empty()) {
    fLastError = msg::kVarNameRequired;
    return false;
  }
  if (!VarGetDelimiters()) {
    fLastError = Format(msg::kNoDelimiters, varName);
    return false;
  }
  Node* var = FindVar(parentNode, varName);
  if (!var) {
    // A new one needs the evaluator, which knows its place under an XsdSummary. The name goes into
    // the parsed test, since no quoting in a path text holds every name.
    Node* parent = parentNode ? parentNode : Root();
    TXPathElements steps = GetXPathElementsEx(parent, kNewVar, false);
    steps.back().xeAttributes.front().xaAttributeValue = varName;
    var = Walk(parent, steps, true);
  }
  if (!var) return false;
  var->SetAttributeByName("value", value);
  MakeFirstChild(*var->Parent());
  fLast.lndLastNode = var;
  return true;
}

bool TQuorlXmlDoc::DeleteVar(Node* parentNode, std::u16string_view varName) {
  BeginLookup();
  Node* var = FindVar(parentNode, varName);
  if (!var) return true;
  if (VarIsInUse(parentNode, varName)) {
    fLastError = Format(msg::kVariableInUse, varName, XPathOfNode(parentNode));
    return false;
  }
  var->Delete();
  return true;
}

}  // namespace quorl
