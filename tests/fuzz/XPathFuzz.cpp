// Paths and variables in a keyed document. The input's lines are a path, a context, the two
// delimiters, and then the names and values of variables in turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Brask/ucString.h"
#include "QuorlsMap/QuorlsMapDoc.h"
#include "platform/Text.h"

namespace {

using quorl::TQuorlXmlDoc;
using enum quorl::TContextUsage;

// References come in two styles, "%(n)" and "{x}", so the input's delimiters decide which of them
// are variables. Only "n" has a value at first; "x" and "y" need a definition from the input.
constexpr std::string_view kDocument = R"xml(
<R>
  <Variables><Var name="n" value="12"/></Variables>
  <a id="1" v="%(x)"><b context="t" v="%(n)">%(y)</b><!-- note --><b v="{x}{y}">true</b></a>
  <a id="2" context="t"/>text
  <c v="%(n)%(y)"/>
</R>)xml";

constexpr std::u16string_view kSummary =
    uR"(
<XsdSummary contextSupported="true" deleteEmptyNodes="true">
  <R><Variables><Var xsNameAttribute="name"/></Variables><a xsNameAttribute="id"><b/></a><c/></R>
</XsdSummary>)";

// Far more than an expansion may add to its text.
constexpr size_t kMaxGrowth = 1024 * 1024;

// Aborts instead of throwing, so the handler in UsePath cannot swallow a failed check.
void Require(bool holds) {
  if (!holds) std::abort();
}

std::u16string_view TakeLine(std::u16string_view& lines) {
  const brask::Split split = brask::SplitString(lines, u"\n");
  lines = split.right;
  return split.left;
}

void DefineVariables(TQuorlXmlDoc& doc, std::u16string_view lines) {
  // Taken in a statement of its own because the order in which a call's arguments are evaluated is
  // not fixed, and the opening delimiter's line comes first.
  const std::u16string_view begin = TakeLine(lines);
  Require(doc.SaveVarDelimiters(begin, TakeLine(lines)));
  // Relies on kDocument having been read, which supplies this node.
  xml::TWideXmlNode& variables = *doc.Root()->NodeByName("Variables");
  while (!lines.empty()) {
    xml::TWideXmlNode& var = *variables.NodeNew("Var");
    var.SetAttributeByName("name", TakeLine(lines));
    var.SetAttributeByName("value", TakeLine(lines));
  }
}

// The only exception allowed is the one for a bad path.
void UsePath(TQuorlXmlDoc& doc, xml::TWideXmlNode* start, std::u16string_view xpath) try {
  // The lookups that follow do not ask for creation, so the count must be unchanged after them.
  const int nodes = doc.Root()->TotalNodeCount();
  const xml::TWideXmlNode* found = doc.QNode(start, {xpath}, cxNone);
  doc.QNodeAttr(start, {xpath}, cxOptional, 0, u"v");
  doc.QNodeValue(start, {xpath}, cxRequired, false);
  Require(doc.Root()->TotalNodeCount() == nodes);

  // Now creation is allowed. A path that was found before must give the same node and add none;
  // otherwise the tree may grow.
  const xml::TWideXmlNode* made = doc.QNode(start, {xpath}, cxNone, true);
  Require(!found || (made == found && doc.Root()->TotalNodeCount() == nodes));
  doc.QNodeAttrSave(start, {xpath}, cxRequired, true, u"v", true);
  doc.ValidatesOK();
} catch (const quorl::EQuorlException&) {
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string input = platform::Utf16({reinterpret_cast<const char*>(data), size});
  std::u16string_view lines = input;
  const std::u16string_view xpath = TakeLine(lines);

  TQuorlXmlDoc doc(u"", u"R", TakeLine(lines), u"context");
  doc.ReadFromString(platform::Trim(kDocument));
  DefineVariables(doc, lines);
  Require(doc.ExpandVarsIn(xpath).size() <= xpath.size() + kMaxGrowth);

  // Runs once before the summary is set and twice after it, from "a" and from no start node. Nodes
  // made by one run stay in the document for the next.
  UsePath(doc, nullptr, xpath);
  Require(static_cast<bool>(doc.SetXsdSummary(platform::Trim(kSummary))));
  UsePath(doc, doc.Root()->NodeByName("a"), xpath);
  UsePath(doc, nullptr, xpath);
  return 0;
}
