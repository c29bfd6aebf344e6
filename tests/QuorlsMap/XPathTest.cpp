/*
 * Checks how XPath text addresses a document: parts are joined into a path, the path is split into
 * steps, and the steps find or create a node whose value is then read or saved. The tests climb in
 * that order, so a mistake in splitting can also show up in the QNode tests further down. Tables
 * pair an input with its exact result, run against small documents held in memory. A query also
 * leaves its outcome in the document, such as LastNode and LastError, so that state has to be
 * checked before the next query replaces it.
 */
#include "QuorlsMap/Support.h"

namespace quorl {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(XPathFromParts, JoinsStepsAndPredicates) {
  EXPECT_EQ(XPathFromParts({u"Root/", u"A/", u"/B", u"", u'C'}), u"Root/A/B/C");
  // A part starting with "@" takes the next part that has text as its value, unchanged: "x/" keeps
  // its slash inside the quotes, while slashes between steps merge into one. Without a value the
  // predicate is dropped.
  EXPECT_EQ(XPathFromParts({u"A", u"@id", u"", u"x/", u"B"}), uR"(A[@id="x/"]/B)");
  EXPECT_EQ(XPathFromParts({u"A", u"@id", u""}), u"A");
  EXPECT_EQ(XPathFromParts({u"A", u"@", u"t", u"B"}), uR"(A[@="t"]/B)");
  EXPECT_EQ(XPathFromParts({u"", u"A"}), u"/A");
  // Values of other types are turned into text first. 1 << 40 needs the 64-bit form, and true is
  // written "True", the spelling that QNodeAttrSave stores too.
  EXPECT_EQ(XPathFromParts({u"A", u"@i", -3, u"@l", int64_t{1} << 40, u"@b", true, u"@f", 0.5}),
            uR"(A[@i="-3"][@l="1099511627776"][@b="True"][@f="0.5"])");
}

// Flattens the steps into one string, so that a single compare covers name, position and attribute
// tests: "A[1][@x='1']" reads "A#1 x=1;". Inside quotes the characters ], /, = and [ are plain
// text and end nothing.
TEST(GetXPathElements, SplitsSteps) {
  const struct {
    std::u16string_view xpath, steps;
  } cases[] = {
      {u"", u""},
      {u"a_1/B[2]", u"a_1;B#2;"},
      {u"A[1][@x='1'][ @y = \"2\" ]/B", u"A#1 x=1 y=2;B;"},
      {u"a[@x=\"]/=['\"]", u"a x=]/=[';"},
      {u"Runner [@id='']", u"Runner id=;"},
      {u"a b", u"a;"},
      {u"a \u0416", u"a;"},
      {u"a[1]x/b", u"a#1;b;"},
      {u"a\U0001F600b", u"a\U0001F600b;"},
  };
  for (const auto& c : cases) {
    std::u16string steps;
    for (const TXPathElement& step : GetXPathElements(c.xpath, {})) {
      steps += step.xeTagName;
      if (step.xeTagPos != TXPathElement::kNoPosition) steps += Concat(u'#', step.xeTagPos);
      for (const TXPathAttribute& test : step.xeAttributes) {
        steps += Concat(u' ', test.xaAttributeID, u'=', test.xaAttributeValue);
      }
      steps += u';';
    }
    EXPECT_EQ(steps, c.steps) << Utf8(c.xpath);
  }
}

// Positions count UTF-16 units from 1. Input that breaks off is blamed on its last character,
// "a[12" on 4, and a bad position on the closing bracket, "a[-1]" on 5. "a[@x]/b-c" holds two
// faults and only the first is reported.
TEST(GetXPathElements, NamesThePositionOfAFault) {
  const struct {
    std::u16string_view xpath;
    int position;
  } cases[] = {
      {u"/a", 1},
      {u"a-b", 2},
      {u"a/", 2},
      {u"a \u20AC", 3},
      {u"a\U0001F600", 3},
      {u"a[x]", 4},
      {u"a[-1]", 5},
      {u"a[12", 4},
      {u"a[@x", 4},
      {u"a[@x='1'", 8},
      {u"a[@x=\"1]", 8},
      {u"a[@x]/b-c", 4},
      {u"a[1][2]", 7},
      {u"a[@='1']", 4},
      {u"a[@x y='1']", 6},
      {u"a[@x=1]", 7},
      {u"a[@x=]", 7},
      {u"a[@x='12]", 9},
      {u"a[@x=']", 7},
      {u"a[@x='1' @y='2']", 8},
      {u"a[@x=\"1\" @y=\"2\"]", 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { GetXPathElements(c.xpath, kAllErrorDetail); }),
              Concat(u"Method \"GetXPathElements\" reports: Invalid Syntax in XPath \"", c.xpath,
                     u"\" at position \"", c.position, u'"'));
  }
}

// With cxNone the last step passes over nodes that carry a context attribute: "A" gives a[2], and
// "a[1]" finds nothing although that position exists. Earlier steps are not filtered, so "a/b"
// goes through a[1]. A predicate on the context attribute itself lifts the filter.
TEST(QNode, FindsByNamePositionPredicateAndContext) {
  MemoryDoc doc(
      "<R><a context='t' n='1'><b/></a><a n='2' x='X'/><a n='3'/><c context='t'/>text</R>", u"t");
  const struct {
    std::u16string_view xpath;
    TContextUsage usage;
    std::u16string_view found;
  } cases[] = {
      {u"", cxNone, u"/R"},
      {u"A", cxNone, u"/R/a[2]"},
      {u"a/b", cxNone, u"/R/a[1]/b"},
      {u"/r/a[3]", cxNone, u"/R/a[3]"},
      {u"a[1]", cxNone, u"/"},
      {u"a[0]", cxNone, u"/"},
      {u"a[4]", cxNone, u"/"},
      {u"a[@x='']", cxNone, u"/R/a[3]"},
      {u"a[@x='x']", cxNone, u"/"},
      {u"a[3][@n='2']", cxNone, u"/"},
      {u"a[@context='t']", cxNone, u"/R/a[1]"},
      {u"c", cxNone, u"/"},
      {u"a", cxOptional, u"/R/a[1]"},
      {u"a[@n='3']", cxOptional, u"/R/a[3]"},
      {u"a[@n='3']", cxRequired, u"/"},
      {u"c", cxRequired, u"/R/c"},
  };
  // Names match in any case but values must match exactly, so "/r/a[3]" is found and x='x' does
  // not match "X". XPathOfNode writes "/" when there is no node.
  for (const auto& c : cases) {
    const auto* node = doc.QNode(nullptr, {c.xpath}, c.usage);
    EXPECT_EQ(XPathOfNode(node), c.found) << Utf8(c.xpath);
    EXPECT_EQ(doc.LastNode(), node);
  }

  doc.QNode(nullptr, {u"a"}, cxRequired);
  EXPECT_TRUE(doc.LastNodeContextUsed());
  EXPECT_EQ(doc.LastNodeContextUsage(), cxRequired);
  EXPECT_EQ(doc.LastNodeContextValue(), u"t");
  // No a has the context "u", so cxOptional falls back to the first a without a context, and the
  // flag that the query above had set must drop again.
  EXPECT_EQ(XPathOfNode(doc.QCNodeCommon(nullptr, u"a", cxOptional, u"u", false)), u"/R/a[2]");
  EXPECT_FALSE(doc.LastNodeContextUsed());
}

// The context is turned into a predicate on the context attribute. With no name for that attribute
// the path reads a[@="t"], and position 4 is the "=" that stands where a name must begin.
TEST(QNode, ADocumentWithoutContextAttributeRefusesAContext) {
  TQuorlXmlDoc doc(u"", u"R", u"t", u"");
  doc.ReadFromString("<R><a><t/></a></R>");
  for (const TContextUsage usage : {cxOptional, cxRequired}) {
    EXPECT_EQ(ErrorOf([&] { doc.QNode(nullptr, {u"a"}, usage, true); }),
              uR"(QM Error: Invalid Syntax in XPath "a[@="t"]" at position "4")");
  }
  EXPECT_EQ(XPathOfNode(doc.QCNodeCommon(nullptr, u"a", cxOptional, u"", false)), u"/R/a");
}

// A step adds one node at most: a[5] with one a present adds a second and stops there. Predicates
// become attributes in the order written. Only cxRequired gives the new node a context; cxOptional
// creates it bare. A path with an empty step leaves the document as it was, without even the b
// before it.
TEST(QNode, CreatesWhatIsMissing) {
  const struct {
    std::u16string_view xpath;
    TContextUsage usage;
    std::string_view result;
  } cases[] = {
      {u"a/b[@y='1'][@x='<']/c", cxNone, "<R><a><b y='1' x='&lt;'><c/></b></a></R>"},
      {u"a[5]", cxNone, "<R><a/><a/></R>"},
      {u"b", cxOptional, "<R><a/><b/></R>"},
      {u"a", cxRequired, "<R><a/><a context='t'/></R>"},
      {u"b//c", cxNone, "<R><a/></R>"},
  };
  for (const auto& c : cases) {
    MemoryDoc doc("<R><a/></R>", u"t");
    doc.QNode(nullptr, {c.xpath}, c.usage, true);
    EXPECT_EQ(doc.Text(), c.result);
  }
}

TEST(QNode, RaisesForMisuse) {
  MemoryDoc doc("<R><a/></R>");
  auto* a = doc.Root()->Nodes(0);
  EXPECT_EQ(ErrorOf([&] { doc.QNode(a, {u"/R"}, cxNone); }),
            uR"(QM Error: Relative XPath required when StartNode is not nil. )"
            uR"(Do not start "/R" with "/".)");
  EXPECT_EQ(ErrorOf([&] { doc.QNode(nullptr, {u"/S/a"}, cxNone); }),
            uR"(QM Error: Error finding node because requested root "S" is invalid. )"
            uR"(Correct root is "R". Requested XPath was "/S/a".)");
  // From here on a message names the method that raised it, where the ones above begin with "QM
  // Error: ".
  doc.SetErrorDetailAllowed(kAllErrorDetail);
  EXPECT_EQ(ErrorOf([&] {
              doc.QNode(a, {u"@x", 1}, cxNone);
            }),
            uR"(Method "QNodeCommon" reports: Invalid Syntax in XPath "[@x="1"]" at position "1")");
  EXPECT_EQ(ErrorOf([&] { doc.QNode(a, {}, cxRequired); }),
            uR"(Method "QCNodeCommon" reports: XPath cannot be blank when using context. )"
            uR"(Error occurred with StartNode="/R/a" XPath="[]" ContextUsage="cxRequired".)");

  // The path is collected from the node upwards, and its length is no plain cap on the result:
  // "/R/" plus 1024 characters passes with 1027, while "a/" plus the same name is refused at 1026
  // with the root still to come.
  const std::u16string name(1024, u'n');
  EXPECT_EQ(XPathOfNode(doc.Root()->NodeNew(name)), u"/R/" + name);
  EXPECT_EQ(ErrorOf([&] { XPathOfNode(a->NodeNew(name)); }),
            Concat(u"Method \"XPathOfNode\" reports: XPathOfNode too long: \"a/", name, u'"'));
}

TEST(QNodeAttr, ConvertsToTheTypeOfTheDefault) {
  const struct {
    std::string text;
    TQuorlValue fallback, result;
  } cases[] = {
      {"", u"x", u""},    {"-12", 0, -12},       {"4294967296", int64_t{0}, int64_t{1} << 32},
      {"1.5", 0.0, 1.5},  {"TRUE", false, true}, {"false", true, false},
      {"0", true, false}, {"-1", false, true},
  };
  // The type of the fallback picks the conversion. "4294967296" fits int64_t here, but fails
  // against the int fallback 7 in the next test. For a boolean, "-1" counts as true.
  for (const auto& c : cases) {
    MemoryDoc doc("<R><a v='" + c.text + "'>" + c.text + "</a></R>");
    EXPECT_EQ(doc.QNodeValue(nullptr, {u"a"}, cxNone, c.fallback), c.result) << c.text;
    EXPECT_EQ(doc.QNodeAttr(nullptr, {u"a"}, cxNone, c.fallback, u"v"), c.result) << c.text;
    EXPECT_TRUE(doc.LastNodeAttrFound());
    EXPECT_THAT(doc.Warnings(), IsEmpty());
  }
}

TEST(QNodeAttr, FallsBackOnTheDefault) {
  MemoryDoc doc("<R><a v='4294967296'>" + std::string(41, 'x') + "</a></R>");
  EXPECT_EQ(doc.QNodeAttr(nullptr, {u"b"}, cxNone, 7, u"v"), TQuorlValue(7));
  EXPECT_EQ(doc.QNodeValue(nullptr, {u"b"}, cxNone, 7), TQuorlValue(7));
  EXPECT_EQ(doc.QNodeAttr(nullptr, {u"a"}, cxNone, 7, u"w"), TQuorlValue(7));
  EXPECT_TRUE(doc.LastNode() && !doc.LastNodeAttrFound());

  // Here the text exists but cannot be converted, and only this leaves a warning; ElementsAre
  // would reject an entry from the calls above. The path in the warning starts at the given node,
  // hence "/R/a" here and just "/a" without one. Of the 41 characters, 40 are quoted.
  EXPECT_EQ(doc.QNodeAttr(doc.Root(), {u"a"}, cxNone, 7, u"v"), TQuorlValue(7));
  EXPECT_EQ(doc.QNodeValue(nullptr, {u"a"}, cxNone, true), TQuorlValue(true));
  EXPECT_THAT(
      doc.Warnings(),
      ElementsAre(uR"(Error reading value for attribute "v" in XPath "/R/a": )"
                  uR"(Error converting value "4294967296" to a variant type of "Integer")",
                  uR"(Error reading value XPath node "/a": Error converting value ")" +
                      std::u16string(40, u'x') + uR"(..." to a variant type of "Boolean")"));
  doc.ClearWarnings();
  EXPECT_THAT(doc.Warnings(), IsEmpty());
}

TEST(QNodeAttrSave, WritesWithTheContextLastAndNeverRaises) {
  MemoryDoc doc("<R/>", u"t");
  EXPECT_FALSE(doc.QNodeAttrSave(nullptr, {u"a"}, cxNone, 1, u"v", false));
  EXPECT_FALSE(doc.QNodeValueSave(nullptr, {u"a"}, cxNone, 1, false));
  // The attribute v is written before the context, although the context was what the new node was
  // created for.
  EXPECT_TRUE(doc.QNodeAttrSave(nullptr, {u"a"}, cxRequired, true, u"v", true));
  EXPECT_TRUE(doc.QNodeValueSave(nullptr, {u"b"}, cxOptional, u"x&y", true));
  EXPECT_EQ(doc.Text(), "<R><a v='True' context='t'/><b>x&amp;y</b></R>");

  const std::u16string why = uR"(QM Error: Invalid Syntax in XPath "a-b" at position "2")";
  const test::LogCapture log;
  EXPECT_FALSE(doc.QNodeAttrSave(nullptr, {u"a-b"}, cxNone, 1, u"v", true));
  EXPECT_EQ(doc.LastError(), uR"(Error saving node attribute using method "QNodeAttrSave":)" + why);
  EXPECT_FALSE(doc.QNodeValueSave(nullptr, {u"a-b"}, cxNone, 1, true));
  EXPECT_EQ(doc.LastError(), uR"(Error saving node value using method "QNodeValueSave":)" + why);
  // Both failed saves set LastError, but the log holds only the one from QNodeValueSave.
  EXPECT_THAT(log.Messages(), ElementsAre("ERROR FLastError = " + Utf8(doc.LastError())));
}

}  // namespace
}  // namespace quorl
