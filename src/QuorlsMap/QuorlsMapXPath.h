// The text of the restricted XPath: a chain of child steps, each a name with an optional position
// and attribute tests, as in  Runners/Runner[2][@id="3"]/TimeOut.  TQuorlXmlDoc evaluates it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlsMap/QuorlsMapErrors.h"
#include "QuorlsMap/QuorlsMapValue.h"
#include "platform/Format.h"
#include "xml/XmlTree.h"

namespace quorl {

// How a lookup treats the context attribute of the node that it ends at.
enum class TContextUsage {
  cxNone,      // finds only a node without context
  cxOptional,  // prefers the node of the given context, and falls back on the one without
  cxRequired   // finds only the node of the given context
};

std::u16string_view ContextUsageName(TContextUsage usage);

// One part of a path. It may view its source, so it lives only as an argument.
class TXPathPart {
 public:
  TXPathPart(std::u16string_view text) : fViewed(text) {}
  TXPathPart(const std::u16string& text) : fViewed(text) {}
  TXPathPart(const char16_t* text) : fViewed(text) {}
  TXPathPart(char16_t c) : fOwned(1, c) {}
  TXPathPart(std::integral auto number) : fOwned(platform::Concat(number)) {}
  TXPathPart(bool value) : fOwned(ValueToText(value)) {}
  TXPathPart(double value) : fOwned(ValueToText(value)) {}
  TXPathPart(const TQuorlValue& value) : fOwned(ValueToText(value)) {}

  std::u16string_view Text() const { return fOwned.empty() ? fViewed : fOwned; }

 private:
  std::u16string_view fViewed;
  std::u16string fOwned;
};

using TXPathParts = std::initializer_list<TXPathPart>;

// Joins the parts with "/". A part that begins with "@" names an attribute, and the next one is its
// value: {u"Runner", u"@id", 3, u"TimeOut"} is  Runner[@id="3"]/TimeOut.  Empty parts are skipped,
// and so is an attribute without value; an attribute without name makes a test that no path
// accepts. Nothing is escaped: never pass unchecked outside text.
std::u16string XPathFromParts(TXPathParts parts);

struct TXPathAttribute {
  std::u16string_view xaDefinition;  // what stands between the brackets
  size_t xaDefinitionStartAt = 0;    // where that begins in the path, counting from 1
  std::u16string_view xaAttributeID;
  std::u16string_view xaAttributeValue;
};

struct TXPathElement {
  static constexpr int32_t kNoPosition = -1;

  std::u16string_view xeTagName;
  int32_t xeTagPos = kNoPosition;
  std::vector<TXPathAttribute> xeAttributes;
  // Where an XsdSummary defines the step; set by TQuorlXmlDoc::GetXPathElementsEx.
  const xml::TWideXmlNode* xeXsdSummaryParentNode = nullptr;
  int xeXsdSummaryChildIndex = -1;
};

using TXPathElements = std::vector<TXPathElement>;

// The steps of a relative path, which view `xpath`. A syntax error raises EQuorlException.
TXPathElements GetXPathElements(std::u16string_view xpath, TErrorDetailAllowedSet detail);

// The absolute path of a node; "/" for null. Raises EQuorlException when it is far too long.
std::u16string XPathOfNode(const xml::TWideXmlNode* node);

}  // namespace quorl
