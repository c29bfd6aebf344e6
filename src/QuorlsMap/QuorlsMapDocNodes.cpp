// Finding and creating nodes by path, and reading and writing their values.
#include <algorithm>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucPos.h"
#include "QuorlsMap/QuorlsMapDoc.h"
#include "QuorlsMap/QuorlsMapMessages.h"
#include "QuorlsMap/QuorlsMapXsdSummary.h"

namespace quorl {
namespace {

using platform::Concat;
using platform::Format;
using platform::MessageOf;
using xml::TWideXmlNode;
using enum TContextUsage;

// Resolves a path to a node, making missing steps on request, and reads or writes typed values
// there. QNode chooses between a plain lookup and one that tries the context first; both end in
// QNodeCommon, which parses the path and hands the steps to Walk. Each lookup starts by clearing
// fLast and fLastError, so details about the result have to be recorded after it. The reading
// methods let a bad path raise, while the saving methods catch it and return false.
constexpr std::u16string_view kQNodeCommon = u"QNodeCommon";

// A step without tests accepts every node.
bool MeetsPredicates(const TWideXmlNode& node, const TXPathElement& step) {
  return std::all_of(step.xeAttributes.begin(), step.xeAttributes.end(), [&](const auto& test) {
    return node.AttributeByName(test.xaAttributeID) == test.xaAttributeValue;
  });
}

bool TestsAttribute(const TXPathElement& step, std::u16string_view attributeID) {
  return std::any_of(step.xeAttributes.begin(), step.xeAttributes.end(),
                     [&](const auto& test) { return test.xaAttributeID == attributeID; });
}

bool IsNameless(const TXPathElement& step) { return step.xeTagName.empty(); }

// The new child gets the attributes that the step tests for: a step asking for Var with name "a"
// makes a Var whose name is "a", so the same tests hold for it later. Without a place in the
// XsdSummary it goes after its siblings.
TWideXmlNode* CreateChild(TWideXmlNode& parent, const TXPathElement& step, bool isContextDefault) {
  const int index = step.xeXsdSummaryParentNode ? XsdInsertionIndex(parent, step, isContextDefault)
                                                : parent.NodeCount();
  TWideXmlNode* child = parent.NodeNewAtIndex(index, step.xeTagName);
  try {
    for (const TXPathAttribute& test : step.xeAttributes) {
      child->SetAttributeByName(test.xaAttributeID, test.xaAttributeValue);
    }
  } catch (...) {
    // A node without its tests would be found where it was not asked for.
    child->Delete();
    throw;
  }
  return child;
}

std::u16string ConversionError(std::u16string_view text, const TQuorlValue& model) {
  // Keeps a long value from flooding the message: 41 characters are shown as the first 40 and
  // three dots.
  constexpr size_t kMaxShown = 40;
  return Format(msg::kConverting,
                Concat(text.substr(0, kMaxShown), text.size() > kMaxShown ? u"..." : u""),
                ValueTypeName(model));
}

}  // namespace

TWideXmlNode* TQuorlXmlDoc::QNode(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                                  bool allowCreate) {
  const std::u16string path = XPathFromParts(xpath);
  if (contextUsage == cxNone) return QNodeCommon(startNode, path, allowCreate);
  return QCNodeCommon(startNode, path, contextUsage, fContextDefault, allowCreate);
}

TWideXmlNode* TQuorlXmlDoc::QCNodeCommon(Node* startNode, std::u16string_view xpath,
                                         TContextUsage contextUsage,
                                         std::u16string_view contextValue, bool allowCreate) {
  // An empty path means the start node itself and leaves no step to carry the context test.
  if (xpath.empty() && contextUsage != cxNone) {
    RaiseQuorlErrorFmt(msg::kBlankXPath, {XPathOfNode(startNode), ContextUsageName(contextUsage)},
                       Source(u"QCNodeCommon"));
  }
  std::u16string context(contextValue);  // it may view LastNodeContextValue, which a lookup clears
  const std::u16string inContext =
      XPathFromParts({xpath, Concat(u'@', fContextAttributeID), context});
  // Only cxRequired may create the node with its context. Under cxOptional a miss here leads to
  // the plain path below, and what is created there has no context attribute.
  Node* node = QNodeCommon(startNode, inContext, allowCreate && contextUsage == cxRequired);
  const bool contextUsed = node != nullptr;
  if (!node && contextUsage == cxOptional) node = QNodeCommon(startNode, xpath, allowCreate);

  // Stored last, since either lookup above resets fLast. The flag was taken before the fallback,
  // which may fill `node` without the context.
  fLast.lndLastNodeContextUsed = contextUsed;
  fLast.lndLastNodeContextUsage = contextUsage;
  fLast.lndLastNodeContextValue = std::move(context);
  return node;
}

TWideXmlNode* TQuorlXmlDoc::QNodeCommon(Node* startNode, std::u16string_view xpath,
                                        bool allowCreate) {
  BeginLookup();
  const bool absolute = xpath.starts_with(u'/');
  if (startNode && absolute) {
    RaiseQuorlErrorFmt(msg::kRelativeXPathRequired, {xpath}, Source(kQNodeCommon));
  }
  if (startNode && xpath.starts_with(u'[')) {
    RaiseQuorlErrorFmt(msg::kXPathSyntax, {xpath, 1}, Source(kQNodeCommon));
  }
  if (absolute) xpath.remove_prefix(1);

  // Without a start node even a relative path counts from the root. A path that yields no steps
  // gives this node back.
  Node* node = startNode ? startNode : Root();
  const TXPathElements steps = GetXPathElementsEx(node, xpath, absolute);
  auto step = steps.begin();
  // The root's step is checked and used up here, so for "/r/a" with root "r" the walk looks only
  // for "a" below the root.
  if (absolute && step != steps.end()) RequireRootStep(*step++, xpath);
  return Walk(node, {step, steps.end()}, allowCreate);
}

TWideXmlNode* TQuorlXmlDoc::Walk(Node* node, std::span<const TXPathElement> steps,
                                 bool allowCreate) {
  // Such a step, as in "a//b", would find a run of text or create an element without a name.
  if (std::any_of(steps.begin(), steps.end(), IsNameless)) return nullptr;

  for (const TXPathElement& step : steps) {
    if (!node) break;
    // Only the last step is held to be free of context: for "a/b" an "a" with the context
    // attribute may be passed through, but a "b" with it is skipped unless the step tests that
    // attribute itself.
    const bool contextFree = &step == &steps.back() && !TestsAttribute(step, fContextAttributeID);
    Node* child = FindChild(*node, step, contextFree);
    node = !child && allowCreate ? CreateChild(*node, step, contextFree) : child;
  }
  fLast.lndLastNode = node;
  return node;
}

void TQuorlXmlDoc::BeginLookup() {
  fLast = {};
  fLastError.clear();
}

void TQuorlXmlDoc::RequireRootStep(const TXPathElement& step, std::u16string_view xpath) const {
  const std::u16string rootName = Root() ? Root()->Name() : std::u16string();
  if (brask::SameText(step.xeTagName, rootName)) return;
  // The caller has removed the leading slash, and FullXPath puts it back for the message.
  RaiseQuorlErrorFmt(msg::kWrongRoot, {step.xeTagName, rootName, FullXPath(nullptr, xpath)},
                     Source(kQNodeCommon));
}

// With `contextFree`, children that carry the context attribute are passed over.
TWideXmlNode* TQuorlXmlDoc::FindChild(const Node& parent, const TXPathElement& step,
                                      bool contextFree) const {
  const xml::TextArg name(step.xeTagName);
  int32_t position = 0;
  for (int i = parent.NodeIndexByName(name); i >= 0; i = parent.NodeIndexByNameFrom(name, i + 1)) {
    // Positions start at 1 and count the children of this name before the other tests apply. If
    // the first of two "b" has the context attribute, a context-free step for position 2 finds the
    // second, and one for position 1 finds nothing.
    if (step.xeTagPos != TXPathElement::kNoPosition && ++position != step.xeTagPos) continue;
    Node* child = parent.Nodes(i);
    if (!MeetsPredicates(*child, step)) continue;
    if (!contextFree || fContextAttributeID.empty() || !child->HasAttribute(fContextAttributeID)) {
      return child;
    }
  }
  return nullptr;
}

std::u16string TQuorlXmlDoc::FullXPath(const Node* startNode, std::u16string_view xpath) {
  if (!startNode) return Concat(u'/', xpath);
  return Concat(XPathOfNode(startNode), xpath.empty() ? u"" : u"/", xpath);
}

TQuorlValue TQuorlXmlDoc::QNodeAttr(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                                    const TQuorlValue& defaultResult,
                                    std::u16string_view selectAttributeID) {
  const Node* node = QNode(startNode, xpath, contextUsage);
  // Has to follow the lookup, which resets the flag. It stays true when the text cannot be
  // converted, so a caller can tell that case from a missing attribute.
  fLast.lndLastNodeAttrFound = node && node->HasAttribute(selectAttributeID);
  if (!fLast.lndLastNodeAttrFound) return defaultResult;

  const std::u16string text = ExpandVarsIn(node->AttributeByName(selectAttributeID));
  if (auto value = ValueFromText(text, defaultResult)) return std::move(*value);
  fWarnings.push_back(Format(msg::kReadingAttribute, selectAttributeID,
                             FullXPath(startNode, XPathFromParts(xpath)),
                             ConversionError(text, defaultResult)));
  return defaultResult;
}

TQuorlValue TQuorlXmlDoc::QNodeValue(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                                     const TQuorlValue& defaultResult) {
  const Node* node = QNode(startNode, xpath, contextUsage);
  if (!node) return defaultResult;

  const std::u16string text = ExpandVarsIn(node->ValueAsString());
  // The default also serves as the model for the type wanted. A failed conversion goes to the
  // warnings, which pile up until ClearWarnings, and leaves LastError alone.
  if (auto value = ValueFromText(text, defaultResult)) return std::move(*value);
  fWarnings.push_back(Format(msg::kReadingValue, FullXPath(startNode, XPathFromParts(xpath)),
                             ConversionError(text, defaultResult)));
  return defaultResult;
}

bool TQuorlXmlDoc::QNodeAttrSave(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                                 const TQuorlValue& value, std::u16string_view selectAttributeID,
                                 bool allowCreate) {
  try {
    Node* node = QNode(startNode, xpath, contextUsage, allowCreate);
    // LastError is empty here, as the lookup has cleared it; false with an empty text therefore
    // means that no node was found or made.
    if (!node) return false;
    node->SetAttributeByName(selectAttributeID, ValueToText(value));
    // A newly added attribute may have landed behind the context attribute, so the order is put
    // right after the value is set.
    if (allowCreate && contextUsage != cxNone) MoveContextAttributeLast(*node);
    return true;
  } catch (const std::exception& error) {
    fLastError =
        Concat(u"Error saving node attribute using method \"QNodeAttrSave\":", MessageOf(error));
    return false;
  }
}

bool TQuorlXmlDoc::QNodeValueSave(Node* startNode, TXPathParts xpath, TContextUsage contextUsage,
                                  const TQuorlValue& value, bool allowCreate) {
  try {
    Node* node = QNode(startNode, xpath, contextUsage, allowCreate);
    if (!node) return false;
    node->SetValueAsString(ValueToText(value));
    // A node just created has its attributes in the order of the step's tests, which need not end
    // with the context.
    if (allowCreate && contextUsage != cxNone) MoveContextAttributeLast(*node);
    return true;
  } catch (const std::exception& error) {
    fLastError =
        Concat(u"Error saving node value using method \"QNodeValueSave\":", MessageOf(error));
    brask::LogError(Concat(u"FLastError = ", fLastError));
    return false;
  }
}

void TQuorlXmlDoc::MoveContextAttributeLast(Node& node) const {
  const int index = node.AttributeIndexByname(fContextAttributeID);
  // Nothing is touched when the attribute is absent or already last. With context, name and value
  // in that order, index 0 is not 2, and the result is name, value, context.
  if (index < 0 || index == node.AttributeCount() - 1) return;
  // The value is copied out first because the deletion takes it away.
  const std::u16string context = node.AttributeValue(index);
  node.AttributeDelete(index);
  node.AttributeAdd(fContextAttributeID, context);
}

}  // namespace quorl
