#include "QuorlsMap/QuorlsMapXsdSummary.h"

#include <algorithm>

#include "Brask/ucPos.h"
#include "QuorlsMap/QuorlsMapDoc.h"
#include "QuorlsMap/QuorlsMapMessages.h"

namespace quorl {
namespace {

using platform::Concat;
using platform::Format;
using platform::kCrLf;
using xml::TWideXmlNode;

constexpr std::u16string_view kAlreadySet = u"XsdSummary already set";

void AddLine(std::u16string& message, std::u16string_view line) {
  if (!message.empty()) message += kCrLf;
  message += line;
}

// A failure under its heading, or success when there is no `error`.
TOutcome Outcome(std::u16string_view heading, std::u16string_view error) {
  return {error.empty() ? std::u16string() : Concat(heading, error)};
}

TOutcome SettingOutcome(std::u16string_view error, std::u16string_view separator = {}) {
  return Outcome(Concat(u"SetXsdSummary failed: ", separator), error);
}

std::optional<bool> ReadFlag(const TWideXmlNode& node, std::string_view name) {
  const std::u16string value = platform::LowerCase(node.AttributeByName(name));
  if (value != u"true" && value != u"false") return std::nullopt;
  return value == u"true";
}

bool IsElement(const TWideXmlNode& node) { return node.ElementType() == xml::xeNormal; }

// The first element among the children at or after `from` that passes the test; -1 when none does.
template <typename Test>
int FindElement(const TWideXmlNode& parent, int from, Test test) {
  for (int i = from; i < parent.NodeCount(); ++i) {
    if (IsElement(*parent.Nodes(i)) && test(*parent.Nodes(i))) return i;
  }
  return -1;
}

// Unlike the searches of a node, this one minds letter case.
int FindElementNamed(const TWideXmlNode& parent, int from, std::u16string_view name) {
  return FindElement(parent, from, [&](const TWideXmlNode& node) { return node.Name() == name; });
}

int NextElement(const TWideXmlNode& parent, int from) {
  return FindElement(parent, from, [](const TWideXmlNode&) { return true; });
}

// A line for each child at or after `from` that the summary does not know.
std::u16string InvalidNames(const TWideXmlNode& data, const TWideXmlNode& summary, int from) {
  std::u16string lines;
  for (int i = NextElement(data, from); i >= 0; i = NextElement(data, i + 1)) {
    const std::u16string name = data.Nodes(i)->Name();
    if (FindElementNamed(summary, 0, name) < 0) {
      AddLine(lines, Format(uR"(  The element name "%s" is invalid.)", name));
    }
  }
  return lines;
}

// `found` is the index of the misplaced child, and `earlier` counts its namesakes that were in
// place.
std::u16string OutOfSequence(const TWideXmlNode& data, const TWideXmlNode& summary, int found,
                             int earlier) {
  const std::u16string name = data.Nodes(found)->Name();
  const std::u16string label = Concat(name, u'[', earlier, u']');
  const TWideXmlNode* predecessor = summary.Nodes(summary.NodeIndexByName(name) - 1);
  const std::u16string place =
      predecessor ? Concat(u"after \"", predecessor->Name(), u'"') : u"first";

  std::u16string lines = Format(uR"(  The element "%s" is out of sequence)", label);
  AddLine(lines, Format(uR"(  The element "%s" should occur %s but was encountered after "%s")",
                        label, place, data.Nodes(found - 1)->Name()));
  AddLine(lines, u"    The encountered sequence of elements was:");
  AddLine(lines, Concat(u"    ", XPathOfNode(&data)));
  for (int i = 0; i < data.NodeCount(); ++i) {
    AddLine(lines,
            Concat(u"      ", data.Nodes(i)->Name(), i == found ? u"   <== found here" : u""));
  }
  AddLine(lines, u"    Expected sequence of elements is:");
  for (int i = 0; i < summary.NodeCount(); ++i) {
    const std::u16string expected = summary.Nodes(i)->Name();
    AddLine(lines, Concat(u"     ", expected, expected == name ? u"   <== should be here" : u""));
  }
  return lines;
}

TOutcome FaultsUnder(const TWideXmlNode& data, std::u16string_view lines) {
  if (lines.empty()) return {};
  return {Format(u" Error encountered under: \"%s\"\r\n%s", XPathOfNode(&data), lines)};
}

TOutcome ValidateChild(const TWideXmlNode& child, const TWideXmlNode& definition,
                       std::u16string_view contextAttributeID) {
  TOutcome outcome = ValidateXsdElement(child, definition, contextAttributeID);
  if (outcome && definition.NodeCount() == 0 && child.HasAttribute(contextAttributeID) &&
      child.AttributeByName(contextAttributeID).empty()) {
    return {
        Format(uR"(Empty attribute context="" is not allowed for node "%s")", XPathOfNode(&child))};
  }
  return outcome;
}

// Whether `sibling` stands for the same thing as the node that `step` is about to create.
bool HasSameKey(const TWideXmlNode& sibling, const TXPathElement& step, std::u16string_view key) {
  return key.empty() || step.xeAttributes.empty() ||
         std::any_of(step.xeAttributes.begin(), step.xeAttributes.end(), [&](const auto& test) {
           return test.xaAttributeID == key &&
                  test.xaAttributeValue == sibling.AttributeByName(key);
         });
}

// The summary's counterpart of a node of the document; null when it has none.
const TWideXmlNode* DefinitionOf(const TWideXmlNode* node, const TWideXmlNode& rootDefinition) {
  const TWideXmlNode* parent = node ? node->Parent() : nullptr;
  if (!parent || !parent->Parent()) return &rootDefinition;
  const TWideXmlNode* parentDefinition = DefinitionOf(parent, rootDefinition);
  return parentDefinition ? parentDefinition->NodeByName(node->Name()) : nullptr;
}

}  // namespace

TOutcome ValidateXsdElement(const TWideXmlNode& dataNode, const TWideXmlNode& summaryNode,
                            std::u16string_view contextAttributeID) {
  if (summaryNode.NodeCount() == 0 && dataNode.NodeCount() > 0) {
    return {Format(uR"(Child nodes not allowed for node: "%s")", XPathOfNode(&dataNode))};
  }
  int position = 0;
  for (int i = 0; i < summaryNode.NodeCount(); ++i) {
    const TWideXmlNode& definition = *summaryNode.Nodes(i);
    for (int earlier = 0;; ++earlier) {
      const int found = FindElementNamed(dataNode, position, definition.Name());
      if (found < 0) break;
      if (found != NextElement(dataNode, position)) {
        std::u16string lines = InvalidNames(dataNode, summaryNode, 0);
        if (lines.empty()) lines = OutOfSequence(dataNode, summaryNode, found, earlier);
        return FaultsUnder(dataNode, lines);
      }
      TOutcome child = ValidateChild(*dataNode.Nodes(found), definition, contextAttributeID);
      if (!child) return child;
      position = found + 1;
    }
  }
  return FaultsUnder(dataNode, InvalidNames(dataNode, summaryNode, position));
}

int XsdInsertionIndex(const TWideXmlNode& parent, const TXPathElement& step,
                      bool isContextDefault) {
  const TWideXmlNode& definitions = *step.xeXsdSummaryParentNode;
  const TWideXmlNode& definition = *definitions.Nodes(step.xeXsdSummaryChildIndex);
  const std::u16string key = definition.AttributeByName("xsNameAttribute");

  xml::TWideXmlNodeList siblings = parent.NodesByName(step.xeTagName);
  std::erase_if(siblings, [&](const TWideXmlNode* node) { return !HasSameKey(*node, step, key); });
  if (!siblings.empty()) {
    if (isContextDefault && definition.NodeCount() == 0) return siblings.front()->IndexInParent();
    return siblings.back()->IndexInParent() + 1;
  }
  for (int i = step.xeXsdSummaryChildIndex; i >= 0; --i) {
    const xml::TWideXmlNodeList earlier = parent.NodesByName(definitions.Nodes(i)->Name());
    if (!earlier.empty()) return earlier.back()->IndexInParent() + 1;
  }
  return 0;
}

TOutcome TQuorlXmlDoc::SetXsdSummary(const Node* xsdSummaryRootNodeToCopy) {
  if (XsdSummarySet()) return SettingOutcome(kAlreadySet, kCrLf);
  if (!xsdSummaryRootNodeToCopy) return SettingOutcome(u"XsdSummaryRootNodeToCopy is nil", kCrLf);
  return SettingOutcome(SetXsdSummaryFromNode(*xsdSummaryRootNodeToCopy), kCrLf);
}

TOutcome TQuorlXmlDoc::SetXsdSummary(std::u16string_view xsdSummaryAsString) {
  if (XsdSummarySet()) return SettingOutcome(kAlreadySet);
  if (xsdSummaryAsString.empty()) return SettingOutcome(u"XsdSummaryAsString is empty");
  try {
    xml::TWideXmlDocument summary;
    summary.ReadFromString(xsdSummaryAsString);
    return SettingOutcome(SetXsdSummaryFromNode(*summary.Root()));
  } catch (const std::exception&) {
    return SettingOutcome(u"XsdSummaryAsString is not valid xml");
  }
}

TOutcome TQuorlXmlDoc::SetXsdSummary(std::u16string_view xsdUrl, bool contextSupported,
                                     bool deleteEmptyNodesOnSave) {
  if (XsdSummarySet()) return SettingOutcome(kAlreadySet);
  fXsdUrl = xsdUrl;
  fContextSupported = contextSupported;
  fDeleteEmptyNodesOnSave = deleteEmptyNodesOnSave;
  return {};
}

// Returns what is wrong with the node; then nothing has changed.
std::u16string TQuorlXmlDoc::SetXsdSummaryFromNode(const Node& node) {
  if (node.NodeCount() == 0) return u"XsdSummary validation root node is missing";
  if (const std::u16string name = node.Nodes(0)->Name(); name != fRequiredRootNodeName) {
    return Format(uR"(XsdSummary validation root node "%s" is invalid - should be "%s")", name,
                  fRequiredRootNodeName);
  }

  const std::optional<bool> contextSupported = ReadFlag(node, "contextSupported");
  const std::optional<bool> deleteEmptyNodes = ReadFlag(node, "deleteEmptyNodes");
  std::u16string error;
  if (!contextSupported) {
    AddLine(error,
            uR"(contextSupported="true|false" must be specified in root node of XsdSummary)");
  }
  if (!deleteEmptyNodes) {
    AddLine(error,
            u"attribute deleteEmptyNodes=\"true|false\" must be  specified in the opening "
            u"<XsdSummary...> tag");
  }
  if (!error.empty()) return error;

  auto copy = std::make_unique<Node>(nullptr);
  copy->Assign(node);
  SetXsdSummary(node.AttributeByName("xsd"), *contextSupported, *deleteEmptyNodes);
  fXsdSummary = std::move(copy);
  return {};
}

TOutcome TQuorlXmlDoc::ValidatesOK() const {
  constexpr std::u16string_view kFailed = u"Validation failed\r\n";
  const Node* root = Root();
  const std::u16string rootName = root ? root->Name() : std::u16string();
  if (rootName != fRequiredRootNodeName) {
    return Outcome(kFailed, Format(msg::kInvalidRootNode, rootName, fRequiredRootNodeName));
  }
  if (!fXsdUrl.empty()) {
    constexpr std::u16string_view kAttribute = u"xsi:noNamespaceSchemaLocation";
    const std::u16string url = root ? root->AttributeByName(kAttribute) : std::u16string();
    if (!brask::SameText(url, fXsdUrl)) {
      return Outcome(kFailed,
                     Format(u"Invalid value in root node attribute \"%s\". Attribute value "
                            u"is \"%s\" but should be \"%s\".",
                            kAttribute, url, fXsdUrl));
    }
  }
  if (!fXsdSummary || !root) return {};
  return Outcome(kFailed,
                 ValidateXsdElement(*root, *fXsdSummary->Nodes(0), fContextAttributeID).errorMsg);
}

TXPathElements TQuorlXmlDoc::GetXPathElementsEx(const Node* startNode, std::u16string_view xpath,
                                                bool skipFirst) const {
  TXPathElements steps = GetXPathElements(xpath, ApplicableDetail());
  if (!fXsdSummary) return steps;

  const TErrorSource source = Source(u"GetXPathElementsEx");
  if (!startNode) startNode = Root();
  std::u16string path = XPathOfNode(startNode);
  const Node* definition = DefinitionOf(startNode, *fXsdSummary->Nodes(0));
  if (!definition) {
    RaiseQuorlErrorFmt(uR"(Start node is invalid: "%s" not found in XsdSummary)", {path}, source);
  }
  for (size_t i = skipFirst ? 1 : 0; i < steps.size(); ++i) {
    TXPathElement& step = steps[i];
    platform::Append(path, u'/', step.xeTagName);
    step.xeXsdSummaryParentNode = definition;
    step.xeXsdSummaryChildIndex = definition->NodeIndexByName(step.xeTagName);
    definition = definition->Nodes(step.xeXsdSummaryChildIndex);
    if (!definition) {
      RaiseQuorlErrorFmt(uR"(XPath is invalid: "%s" not found in XsdSummary)", {path}, source);
    }
  }
  return steps;
}

}  // namespace quorl
