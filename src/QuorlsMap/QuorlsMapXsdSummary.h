// An XsdSummary is a small schema:
//
//   <XsdSummary xsd="where.xsd" contextSupported="true" deleteEmptyNodes="false">
//     <Root><Apps><App xsNameAttribute="id"/></Apps><TimeOut/></Root>
//   </XsdSummary>
//
// Each of its elements lists the children that the same element of the document may have, in their
// order; each may be absent or repeated. xsNameAttribute says what tells namesakes apart.
#pragma once

#include <string_view>

#include "QuorlsMap/QuorlsMapErrors.h"
#include "QuorlsMap/QuorlsMapXPath.h"
#include "xml/XmlTree.h"

namespace quorl {

// Checks an element and all below it against its counterpart in the summary, up to the first fault.
TOutcome ValidateXsdElement(const xml::TWideXmlNode& dataNode, const xml::TWideXmlNode& summaryNode,
                            std::u16string_view contextAttributeID);

// Where among the children of `parent` a new node for `step` belongs. The step must know its place
// in the summary. A leaf that is the default for all contexts goes before its namesakes.
int XsdInsertionIndex(const xml::TWideXmlNode& parent, const TXPathElement& step,
                      bool isContextDefault);

}  // namespace quorl
