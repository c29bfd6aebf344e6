/*
 * Checks the summary of a schema that a document can be given, and what the document does with it
 * afterwards. A summary is refused with a reason or accepted once; from then on it decides which
 * names and which order are valid, where new nodes are put and which paths may be queried. The
 * tests build their summaries with one helper, which wraps a list of children in a root R.
 */
#include "QuorlsMap/Support.h"

namespace quorl {
namespace {

// The mixed case of TRUE and False is deliberate input: both must be read as booleans, which a
// later test confirms through ContextSupported and DeleteEmptyNodesOnSave.
std::u16string Summary(std::u16string_view children) {
  return Concat(u"<XsdSummary contextSupported='TRUE' deleteEmptyNodes='False'><R>", children,
                u"</R></XsdSummary>");
}

// The name of the outer element is not checked, so S will do; its first child must be called R.
// Missing settings are collected into one message instead of stopping at the first.
TEST(XsdSummary, IsRefusedWithTheReason) {
  const struct {
    std::u16string_view summary, error;
  } cases[] = {
      {u"", u"XsdSummaryAsString is empty"},
      {u"<S><R></S>", u"XsdSummaryAsString is not valid xml"},
      {u"<S/>", u"XsdSummary validation root node is missing"},
      {u"<S><r/></S>", uR"(XsdSummary validation root node "r" is invalid - should be "R")"},
      {u"<S xsd='x' contextSupported='yes'><R/></S>",
       u"contextSupported=\"true|false\" must be specified in root node of XsdSummary\r\n"
       u"attribute deleteEmptyNodes=\"true|false\" must be  specified in the opening "
       u"<XsdSummary...> tag"},
  };
  MemoryDoc doc("<R/>");
  for (const auto& c : cases) {
    EXPECT_EQ(doc.SetXsdSummary(c.summary).errorMsg, Concat(u"SetXsdSummary failed: ", c.error));
  }
  EXPECT_EQ(doc.SetXsdSummary(static_cast<xml::TWideXmlNode*>(nullptr)).errorMsg,
            u"SetXsdSummary failed: \r\nXsdSummaryRootNodeToCopy is nil");
  // The last summary in the table had an xsd attribute, so an empty XsdUrl shows that a refused
  // summary leaves none of its settings behind.
  EXPECT_EQ(doc.XsdSummary(), nullptr);
  EXPECT_EQ(doc.XsdUrl(), u"");
}

// Settings without nodes may be replaced any number of times, as a.xsd is by b.xsd. A summary with
// nodes is final, and every later call is refused, whichever overload it uses.
TEST(XsdSummary, ReplacesTheSettingsAndIsSetOnce) {
  MemoryDoc doc("<R xsi:noNamespaceSchemaLocation='A.XSD'/>");
  EXPECT_TRUE(doc.SetXsdSummary(u"a.xsd", false, true));
  // The schema location is compared without regard to case, so "A.XSD" satisfies a.xsd.
  EXPECT_TRUE(doc.ValidatesOK());
  EXPECT_TRUE(doc.SetXsdSummary(u"b.xsd", false, true));
  EXPECT_EQ(
      doc.ValidatesOK().errorMsg,
      u"Validation failed\r\nInvalid value in root node attribute "
      uR"("xsi:noNamespaceSchemaLocation". Attribute value is "A.XSD" but should be "b.xsd".)");

  // The temporary document is gone after this statement, while the lines below still use the
  // summary, so the nodes have to be copied.
  EXPECT_TRUE(doc.SetXsdSummary(MemoryDoc(Utf8(Summary(u"<A/>"))).Root()));
  EXPECT_TRUE(doc.ValidatesOK());
  EXPECT_TRUE(doc.ContextSupported() && !doc.DeleteEmptyNodesOnSave() && doc.XsdSummarySet());
  const std::u16string_view alreadySet = u"SetXsdSummary failed: XsdSummary already set";
  EXPECT_EQ(doc.SetXsdSummary(Summary(u"")).errorMsg, alreadySet);
  EXPECT_EQ(doc.SetXsdSummary(u"", true, true).errorMsg, alreadySet);
  EXPECT_FALSE(doc.SetXsdSummary(doc.XsdSummary()));
}

// Unlike in a query, names must match in case here, so "b" is invalid. No element is mandatory,
// and repeats are fine while they stand together. Sequence messages count from 0, so the second B
// is "B[1]", whereas paths count from 1, as in "/R/A[2]".
TEST(XsdSummary, ValidatesNamesAndOrder) {
  const struct {
    std::string_view xml;
    std::u16string_view error;
  } cases[] = {
      {"<R/>", u""},
      {"<R><A>text</A><A context='t'/><!--c--><C context=''><D/></C></R>", u""},
      {"<r/>", uR"(Invalid root node found. Root node name is "r" but should be "R".)"},
      {"<R><X/><A/><b/></R>",
       u" Error encountered under: \"/R\"\r\n  The element name \"X\" is invalid.\r\n"
       u"  The element name \"b\" is invalid."},
      {"<R><A/><!--c--><B/><C><D/><X/></C></R>",
       u" Error encountered under: \"/R/C\"\r\n  The element name \"X\" is invalid."},
      {"<R><A/><A context=''/></R>",
       uR"(Empty attribute context="" is not allowed for node "/R/A[2]")"},
      {"<R><B><!--c--></B></R>", uR"(Child nodes not allowed for node: "/R/B")"},
      {"<R><B/><C/><B/></R>",
       u" Error encountered under: \"/R\"\r\n"
       u"  The element \"B[1]\" is out of sequence\r\n"
       u"  The element \"B[1]\" should occur after \"A\" but was encountered after \"C\"\r\n"
       u"    The encountered sequence of elements was:\r\n"
       u"    /R\r\n      B\r\n      C\r\n      B   <== found here\r\n"
       u"    Expected sequence of elements is:\r\n"
       u"     A\r\n     B   <== should be here\r\n     C"},
      {"<R><B/><A/></R>",
       u" Error encountered under: \"/R\"\r\n"
       u"  The element \"A[0]\" is out of sequence\r\n"
       u"  The element \"A[0]\" should occur first but was encountered after \"B\"\r\n"
       u"    The encountered sequence of elements was:\r\n"
       u"    /R\r\n      B\r\n      A   <== found here\r\n"
       u"    Expected sequence of elements is:\r\n"
       u"     A   <== should be here\r\n     B\r\n     C"},
  };
  for (const auto& c : cases) {
    MemoryDoc doc(c.xml);
    ASSERT_TRUE(doc.SetXsdSummary(Summary(u"<A/><B/><C><D/></C>")));
    EXPECT_EQ(doc.ValidatesOK().errorMsg,
              c.error.empty() ? u"" : Concat(u"Validation failed\r\n", c.error));
  }
}

// A new node goes where the summary puts its name, after siblings of the same name. For B,
// xsNameAttribute groups the siblings by id: a B with id 1 and a context lands behind the other id
// 1 and before id 2.
TEST(XsdSummary, PlacesNewNodes) {
  const struct {
    std::string children;
    std::u16string_view xpath;
    std::string result;
  } cases[] = {
      {"<C/>", u"A", "<A/><C/>"},
      {"<A/><A/><C/>", u"/R/B", "<A/><A/><B/><C/>"},
      {"<A context='t'/><C/>", u"A", "<A/><A context='t'/><C/>"},
      {"<A/><C/>", u"A[@context='t']", "<A/><A context='t'/><C/>"},
      {"<B id='1'/><B id='2'/>", u"B[@id='1'][@context='t']",
       "<B id='1'/><B id='1' context='t'/><B id='2'/>"},
      {"<B id='1'/><C/>", u"B[@id='2']", "<B id='1'/><B id='2'/><C/>"},
      {"<C context='t'/>", u"C", "<C context='t'/><C/>"},
  };
  for (const auto& c : cases) {
    MemoryDoc doc("<R>" + c.children + "</R>");
    ASSERT_TRUE(doc.SetXsdSummary(Summary(u"<A/><B xsNameAttribute='id'/><C><D/></C>")));
    doc.QNode(nullptr, {c.xpath}, cxNone, true);
    EXPECT_EQ(doc.Text(), "<R>" + c.result + "</R>");
  }
}

TEST(XsdSummary, LimitsThePathsButNeedsNoVariables) {
  MemoryDoc doc("<R><C><D v='1'/></C><X/></R>");
  ASSERT_TRUE(doc.SetXsdSummary(Summary(u"<C><D/></C>")));
  auto* c = doc.Root()->Nodes(0);
  // The summary lists D but not its attribute v, and reading v works all the same.
  EXPECT_EQ(doc.QNodeAttr(c, {u"D"}, cxNone, 0, u"v"), TQuorlValue(1));
  // The check walks down from the start node and stops at the first unknown step, so the message
  // ends in E and never mentions F.
  EXPECT_EQ(ErrorOf([&] { doc.QNode(c, {u"D/E/F"}, cxNone); }),
            uR"(QM Error: XPath is invalid: "/R/C/D/E" not found in XsdSummary)");
  // X was in the document when the summary was set and caused no error then; it is refused only
  // when a query starts from it.
  EXPECT_EQ(ErrorOf([&] { doc.QNode(doc.Root()->Nodes(1), {u"D"}, cxNone); }),
            uR"(QM Error: Start node is invalid: "/R/X" not found in XsdSummary)");
}

}  // namespace
}  // namespace quorl
