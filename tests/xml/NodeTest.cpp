/*
 * Drives the XML tree from outside: text is parsed into a document, nodes are read, changed,
 * moved, sorted, compared or have their entity references resolved, and the tree is written back
 * to be compared with an expected string. Most tests share a fixture whose document owns the nodes
 * that its loader hands out. Where a call must fail, the message of the exception is compared, and
 * often the written tree as well, to prove that the refusal changed nothing. The last test runs
 * the UTF-16 classes, which sit on top of the UTF-8 ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "Failure.h"
#include "xml/XmlTree.h"

namespace {

using namespace xml;
using namespace std::literals;
using platform::EFilerError;
using platform::MemoryStream;

// GoogleTest builds a new fixture for each test, so options set on the document, such as the float
// digits or the compare event, do not carry over to the next one.
class XmlNode : public testing::Test {
 protected:
  // Dereferences the root, so the text must contain an element. A further call replaces the tree:
  // take nodes from the newest call only, as the tests here do.
  TUtf8XmlNode& Load(std::string_view text) {
    fDocument.ReadFromString(text);
    return *fDocument.Root();
  }

  TUtf8XmlDocument fDocument;
};

// Puts a blank after each path, also the last, so that one string comparison checks both the nodes
// and their order, and an empty list gives an empty string.
template <typename Nodes>
std::string PathsOf(const Nodes& nodes) {
  std::string paths;
  for (const TUtf8XmlNode* node : nodes) paths += node->FullPath() + " ";
  return paths;
}

TEST_F(XmlNode, KeepsAttributesInTheirStoredForm) {
  TUtf8XmlNode& node = Load("<a id='1' idx='&lt;' on é='2'/>");
  EXPECT_EQ(node.AttributeByName("IDX"), "<");
  EXPECT_EQ(node.AttributeValueDirect(1), "&lt;");
  // An attribute without a value does not count as present, É does not match é because only ASCII
  // letters are folded, and the beginning of a name is no match.
  EXPECT_FALSE(node.HasAttribute("on") || node.HasAttribute("É") || node.HasAttribute("i"));

  // Replaces the value of id in place and takes over the new spelling of the name.
  node.SetAttributeByName("ID", "\"x\"");
  // The direct setter stores the text unescaped, so a value that is itself a double quote comes
  // out between apostrophes.
  node.SetAttributeValueDirect(1, "\"");
  node.SetAttributeValueAsInteger(2, 7);
  node.SetAttributeName(3, "e");
  node.SetAttributeByName("new", "");
  // Appends without looking for the name, which leaves ID at index 0 and a second id at index 5.
  // Lookup by name then finds the first of them.
  node.AttributeAdd("id", 5);
  node.AttributeExchange(3, 4);
  // There are six attributes by now, so -1 and 6 are the nearest indexes outside the range 0 to 5.
  // Setters ignore them and the getter answers with an empty text.
  for (const int invalid : {-1, 6}) {
    node.SetAttributeValue(invalid, "x");
    node.AttributeExchange(0, invalid);
    node.AttributeDelete(invalid);
    EXPECT_EQ(node.AttributeValue(invalid), "");
  }
  EXPECT_EQ(node.WriteInnerTag(), R"( ID="&quot;x&quot;" idx='"' on="7" new="" e='2' id="5")");
  EXPECT_EQ(node.AttributeByName("id"), "\"x\"");
}

TEST_F(XmlNode, RefusesAZeroCharacterInItsText) {
  TUtf8XmlNode& node = Load("<a v='1'>t</a>");
  // The length is given because the constructor from a plain literal would stop at the zero and
  // yield just "x".
  const std::string zero("x\0y", 3);
  const std::function<void()> setters[] = {
      [&] { node.SetValueAsString(zero); },        [&] { node.SetValueDirect(zero); },
      [&] { node.WriteString("c", zero); },        [&] { node.SetAttributeByName("v", zero); },
      [&] { node.SetAttributeByName(zero, "1"); }, [&] { node.AttributeAdd("w", zero); },
      [&] { node.SetAttributeValue(0, zero); },    [&] { node.SetAttributeValueDirect(0, zero); },
      [&] { node.SetAttributeName(0, zero); },     [&] { node.WriteAttributeString("v", zero); },
  };
  for (const auto& set : setters) {
    EXPECT_THAT(FailureOf(set),
                testing::StartsWith("A zero character cannot stand in the XML text of node"));
  }
  EXPECT_THAT(FailureOf([&] { node.SetName(zero); }),
              testing::StartsWith("Illegal character in node name"));
  // None of the refused setters left a trace, neither a changed value nor an added child c or
  // attribute w.
  EXPECT_EQ(node.WriteToString(), "<a v='1'>t</a>");

  TWideXmlDocument wide;
  // The sv suffix keeps the zero within the view. The root of a new document has no name yet,
  // hence the empty quotes in the message.
  EXPECT_EQ(FailureOf([&] { wide.Root()->SetAttributeByName(u"value", u"a\0b"sv); }),
            "A zero character cannot stand in the XML text of node \"\"");

  // Nor does a document add the node that would have held it.
  fDocument.ReadFromString("<r/>");
  const std::function<void()> documentSetters[] = {
      [&] { fDocument.SetCommentString(zero); },
      [&] { fDocument.SetEncodingString(zero); },
      [&] { fDocument.SetVersionString(zero); },
  };
  for (const auto& set : documentSetters) {
    EXPECT_THAT(FailureOf(set),
                testing::StartsWith("A zero character cannot stand in the XML text of node"));
  }
  EXPECT_EQ(fDocument.WriteToString(), "<r></r>\n");
}

// Nor can text that is read bring one in, and what refuses it is left as it was. A reference to
// the zero character is another matter: it stays as it is written.
TEST_F(XmlNode, RefusesAZeroCharacterInTheTextThatItReads) {
  TUtf8XmlNode& root = Load("<r><a/></r>");
  const std::string zero = "<r><a v='x\0y'/></r>"s;
  // Two of the readers below share this stream. The second can meet the zero character again only
  // if the first refusal leaves the position at the start.
  MemoryStream stream(zero);
  TWideXmlDocument wide;
  const std::function<void()> readers[] = {
      [&] { fDocument.ReadFromString(zero); },      [&] { fDocument.ReadFromUTF8String(zero); },
      [&] { fDocument.ParseStream(stream); },       [&] { fDocument.SetIndentString("\0"s); },
      [&] { root.ReadFromString(zero); },           [&] { root.ReadFromStream(stream); },
      [&] { wide.ReadFromString(u"<r>\0</r>"sv); },
  };
  for (const auto& read : readers) {
    EXPECT_THAT(FailureOf(read),
                testing::StartsWith("A zero character cannot stand in the XML text of node"));
  }
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(fDocument.IndentString(), "  ");
  EXPECT_EQ(fDocument.WriteToString(), "<r><a/></r>\n");

  Load("<r v='&#0;'>&#0;<a/></r>");
  TUtf8XmlDocument copy;
  copy.Assign(fDocument);
  copy.ReadFromString(copy.WriteToString());
  EXPECT_EQ(copy.Root()->AttributeByName("v"), "&#0;");
  EXPECT_EQ(copy.Root()->ValueAsString(), "&#0;");
}

TEST_F(XmlNode, OwnsItsChildren) {
  TUtf8XmlNode& root = Load("<r><a/><b/></r>");
  // With two children the valid places are 0 to 2, where 2 appends. A place beyond that gives null
  // and creates nothing.
  EXPECT_EQ(root.NodeNewAtIndex(3, "x"), nullptr);
  EXPECT_EQ(FailureOf([&] { root.NodeNew("x y"); }), "Illegal character in node name \"x y\"");
  root.NodeNewAtIndex(2, "c");

  // The lookup ignores case, so "A" finds the existing a instead of creating a node. The extracted
  // node still names its former parent but no longer has an index there.
  std::unique_ptr<TUtf8XmlNode> a = root.NodeExtract(root.NodeFindOrCreate("A"));
  EXPECT_EQ(a->Parent(), &root);
  EXPECT_EQ(a->IndexInParent(), -1);
  // Only b and c are left, so 3 is out of range. The pointer must keep its node on refusal, or the
  // next line would insert null.
  root.NodeInsert(3, std::move(a));
  root.NodeInsert(2, std::move(a));  // the refused node was not taken
  root.NodeByName("b")->Delete();

  auto outsider = std::make_unique<TUtf8XmlNode>(nullptr, "d", "<");
  const TUtf8XmlNode* below = outsider->NodeNew("e");
  EXPECT_EQ(root.NodeAdd(std::move(outsider)), 2);
  // Adding a subtree must also bring its descendants into the document, not just the node that was
  // handed over.
  EXPECT_EQ(below->Document(), &fDocument);
  EXPECT_EQ(root.TotalNodeCount(), 4);
  EXPECT_EQ(root.WriteToString(), "<r><c/><a/><d>&lt;<e/></d></r>");

  // The node d stays because it has text; c, a and the nested e have neither text, attributes nor
  // children.
  root.DeleteEmptyNodes();
  EXPECT_EQ(root.WriteToString(), "<r><d>&lt;</d></r>");
  // Children are judged before their parent: b goes too, since it is empty once c is gone, while
  // an attribute is enough to keep d.
  Load("<r><b><c/></b><d x='1'/></r>").DeleteEmptyNodes();
  EXPECT_EQ(fDocument.WriteToString(), "<r><d x='1'/></r>\n");
}

TEST_F(XmlNode, AssignCopiesEvenFromItsOwnTree) {
  TUtf8XmlNode& root = Load("<r><a x='1'>v<b/></a></r>");
  // The source is a child of the target, so clearing the target first would destroy what is still
  // to be copied.
  root.Assign(*root.Nodes(0));
  // Here the target lies inside the source. The copy has to be of the tree as it was before, or it
  // would go on copying itself.
  root.Nodes(0)->Assign(root);
  EXPECT_EQ(root.WriteToString(), "<a x='1'>v<a x='1'>v<b/></a></a>");
  EXPECT_EQ(root.FindNode("b")->FullPath(), "/a/a/b");
}

TEST_F(XmlNode, SearchesInDocumentOrder) {
  TUtf8XmlNode& root = Load("<cfg><g><item k='A' Index='12'/><cfg/></g><ITEM k='a'/>text</cfg>");
  // A pattern without a slash in front searches at any depth below the node and leaves out the
  // node itself, so "cfg" finds the inner one only. A pattern with a slash must match the whole
  // path from the root, which is why "/g/item" finds nothing.
  const struct {
    std::string_view pattern, paths;
  } cases[] = {
      {"item", "/cfg/g/item /cfg/ITEM "},
      {"/CFG/item", "/cfg/ITEM "},
      {"cfg", "/cfg/g/cfg "},
      {"/g/item", ""},
      {"/x/cfg/item", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathsOf(root.FindNodes(c.pattern)), c.paths);
  // The four digits after a name come from its Index attribute, 12 giving 0012, and are zeros
  // where there is none.
  EXPECT_EQ(root.FindNode("item")->CascadedName(), "0000_cfg0000_g0000_item0012");
  EXPECT_EQ(PathsOf(root.NodesByName("item")), "/cfg/ITEM ");
  // The run of text at the end is a child without a name, yet an empty name does not find it.
  EXPECT_EQ(PathsOf(root.NodesByName("")), "");
  EXPECT_EQ(root.NodeIndexByNameFrom("g", 1), -1);
  // The last argument says whether to search below the children, and the value is compared without
  // regard to case. With true, "a" finds the nested item with k='A'; with false, "A" finds the
  // child ITEM with k='a'.
  EXPECT_EQ(root.NodeByAttributeValue("item", "k", "a", true), root.Nodes(0)->Nodes(0));
  EXPECT_EQ(root.NodeByAttributeValue("item", "k", "A", false), root.Nodes(1));
  // An absent attribute is not the same as one with an empty value.
  EXPECT_EQ(root.NodeByAttributeValue("item", "absent", "", true), nullptr);
}

TEST_F(XmlNode, ComparesWhatTheOptionsName) {
  const TUtf8XmlNode& root = Load("<r a='x' b='1'>abc<c>1<e/></c><d/></r>");
  TUtf8XmlNode other(nullptr);
  other.ReadFromString("<R A='X' z='2'>ABC<c>2</c></R>");
  // Each option is tested by what it adds to the list. Attribute values are compared only for
  // names that both nodes have, so the missing b shows up under xcAttribNames alone. A differing
  // child count reports the parent /r, a missing child reports the child /r/d, and /r/c/e is
  // reached only with xcRecursive.
  const struct {
    TXmlCompareOptions options;
    std::string_view mismatches;
  } cases[] = {
      {{.xcNodeName = true, .xcNodeType = true, .xcNodeValue = true, .xcAttribCount = true}, ""},
      {{.xcAttribValues = true}, ""},
      {{.xcAttribNames = true}, "/r "},
      {{.xcChildValues = true}, "/r/c "},
      {{.xcChildCount = true, .xcChildNames = true}, "/r /r/d "},
      {{.xcChildNames = true, .xcRecursive = true}, "/r/c/e /r/d "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathsOf(root.MismatchNodes(other, c.options)), c.mismatches);
    EXPECT_EQ(root.IsEqualTo(&other, c.options), c.mismatches.empty());
  }
  // Null is unequal even when no option asks for a comparison.
  EXPECT_FALSE(root.IsEqualTo(nullptr, {}));
}

TEST_F(XmlNode, SortsByFunctionThenEventThenName) {
  TUtf8XmlNode& root = Load("<r><d/><B/><e/><a/><c/></r>");
  // With neither a function nor an event, names are compared without regard to case, so B stands
  // between a and c.
  root.SortChildNodes();
  EXPECT_EQ(root.WriteToString(), "<r><a/><B/><c/><d/><e/></r>");
  // The event takes the place of the default order. It compares bytes in reverse, which puts the
  // capital B last.
  fDocument.SetOnNodeCompare([](auto& a, auto& b) { return b.Name().compare(a.Name()); });
  root.SortChildNodes();
  EXPECT_EQ(root.WriteToString(), "<r><e/><d/><c/><a/><B/></r>");
  // These answers contradict themselves, as a is both before and after b. The sort must still end
  // with every child in the tree, which std::sort does not promise for such a comparison.
  for (const int always : {-1, 1}) root.SortChildNodes([=](auto&, auto&) { return always; });
  // A function passed in goes before the event, which is still set and would put e first.
  root.SortChildNodes([](auto& a, auto& b) { return a.Name().compare(b.Name()); });
  EXPECT_EQ(root.WriteToString(), "<r><B/><a/><c/><d/><e/></r>");
}

TEST_F(XmlNode, ResolvesEntities) {
  TUtf8XmlNode& root = Load(
      "<!DOCTYPE r [<!ENTITY t 'T'><!ENTITY i '<i>x</i>'><!ENTITY m \"<m a='&t;'>&i;</m>\">"
      "<!ENTITY t 'second'>]>"
      "<r on a='&t;&no;&t' z='&#0;&#65;'>1&m;2&i; &i;3&t;<k/> &i;<k/>a&i;b&i;c&t;<k/></r>");
  // The first declaration of t counts, not the second. In an attribute its text is put in, and
  // unknown or unfinished references become plain text with an escaped ampersand. In running text
  // only entities with markup are expanded, so &t; stays as it is. Runs that hold nothing but
  // blanks are dropped between elements.
  fDocument.ResolveEntityReferences();
  EXPECT_EQ(root.WriteToString(),
            R"(<r on a="T&amp;no;&amp;t" z="&amp;#0;A">1<m a="T"><i>x</i></m>2<i>x</i><i>x</i>)"
            "3&t;<k/><i>x</i><k/>a<i>x</i>b<i>x</i>c&t;<k/></r>");

  // Markup brings all of its text with it, and its empty elements.
  TUtf8XmlNode& mixed = Load(
      "<!DOCTYPE r [<!ENTITY p '<z>w</z>q<y/>s'><!ENTITY e ' x <y/> &p; '>]><r>&p;<k/>a&e;b</r>");
  fDocument.ResolveEntityReferences();
  // The blank before x comes from the entity and is kept, while the blanks between x and the next
  // tag and on both sides of &p; are gone.
  EXPECT_EQ(mixed.WriteToString(), "<r><z>w</z>q<y/>s<k/>a x <y/><z>w</z>q<y/>sb</r>");
}

// A reference is looked up in the DOCTYPE as it stands when resolution reaches it, also where
// resolution walks the DOCTYPE itself.
TEST_F(XmlNode, ResolvesEachNodeInItsTurn) {
  const std::string i = "<!ENTITY i '<i>x</i>'>";
  // In the first case &c; is replaced while the DOCTYPE still has i to offer further on. The
  // second starts at the DOCTYPE, so the reference in the root stays. The third uses i ahead of
  // its declaration, and the fourth has the DOCTYPE after the root.
  const struct {
    std::string text;
    bool fromDoctype;  // else from the list of top-level nodes
    std::string resolved;
  } cases[] = {
      {"<!DOCTYPE r [<!ENTITY c '<!--c-->'> &c; " + i + "]><r>&i;</r>", false,
       "<!DOCTYPE r  [<!ENTITY c '<!--c-->'><!--c-->" + i + "]>\n<r><i>x</i></r>\n"},
      {"<!DOCTYPE r [<!ENTITY c '<!--c-->'> &c; <e>&i;</e>" + i + "]><r>&i;</r>", true,
       "<!DOCTYPE r  [<!ENTITY c '<!--c-->'><!--c--><e><i>x</i></e>" + i + "]>\n<r>&i;</r>\n"},
      {"<!DOCTYPE r [<e>&i;</e>" + i + "]><r>&i;</r>", false,
       "<!DOCTYPE r  [<e><i>x</i></e>" + i + "]>\n<r><i>x</i></r>\n"},
      {"<r>&i;</r><!DOCTYPE r [" + i + "]>", false, "<r><i>x</i></r>\n<!DOCTYPE r  [" + i + "]>\n"},
  };
  for (const auto& c : cases) {
    Load(c.text);
    TUtf8XmlNode& top = *fDocument.RootNodeList();
    (c.fromDoctype ? *top.NodeByElementType(xeDoctype) : top).ResolveEntityReferences();
    EXPECT_EQ(fDocument.WriteToString(), c.resolved) << c.text;
  }

  // A run resolved on its own expands its first reference, and leaves the rest to be resolved.
  TUtf8XmlNode& root = Load("<!DOCTYPE r [" + i + "]><r><k/>a&i;b&i;c</r>");
  root.Nodes(1)->ResolveEntityReferences();
  EXPECT_EQ(root.WriteToString(), "<r><k/>a<i>x</i>b&i;c</r>");

  // An attribute without a name still has a value; a declaration without a name, which only a
  // caller can make, stands for "&;".
  TUtf8XmlNode& tag = Load("<!DOCTYPE r [<!ENTITY t 'T'>]><r =\"&t;\" on a=\"&;\"><k/></r>");
  TUtf8XmlNode& unnamed = *fDocument.RootNodeList()->NodeByElementType(xeDoctype)->NodeNew("");
  unnamed.SetElementType(xeEntity);
  // A declaration stores its replacement text together with the quotes around it.
  unnamed.SetValueDirect("'U'");
  fDocument.ResolveEntityReferences();
  EXPECT_EQ(tag.WriteInnerTag(), R"( ="T" on a="U")");
}

// A declaration that resolution puts into the DOCTYPE counts from there on, for the rest of its run
// too, and before a later one of the same name.
TEST_F(XmlNode, ResolvesWithTheDeclarationsThatItPutsIn) {
  const std::string d = "<!ENTITY d \"<!ENTITY x '<i>1</i>'>\">";
  // The first declaration in document order wins. The one that &d; brings in stands where the
  // reference stood, so it beats a later x with 2 and loses to an earlier x with 0.
  const struct {
    std::string text;
    std::string resolved;
  } cases[] = {
      {"<!DOCTYPE r [" + d + " &d;&x; ]><r>&x;</r>",
       "<!DOCTYPE r  [" + d + "<!ENTITY x '<i>1</i>'><i>1</i>]>\n<r><i>1</i></r>\n"},
      {"<!DOCTYPE r [" + d + " &d; <!ENTITY x '<i>2</i>'>]><r>&x;</r>",
       "<!DOCTYPE r  [" + d + "<!ENTITY x '<i>1</i>'><!ENTITY x '<i>2</i>'>]>\n<r><i>1</i></r>\n"},
      {"<!DOCTYPE r [<!ENTITY x '<i>0</i>'>" + d + " &d;]><r>&x;</r>",
       "<!DOCTYPE r  [<!ENTITY x '<i>0</i>'>" + d + "<!ENTITY x '<i>1</i>'>]>\n<r><i>0</i></r>\n"},
  };
  for (const auto& c : cases) {
    Load(c.text);
    // Starts at the list of top-level nodes, so that the DOCTYPE is resolved before the root
    // element asks for x.
    fDocument.RootNodeList()->ResolveEntityReferences();
    EXPECT_EQ(fDocument.WriteToString(), c.resolved) << c.text;
  }

  // A DOCTYPE that a run of the document's own expands to, with a declaration put into it before
  // one of the same name.
  Load("<!DOCTYPE r [<!ENTITY s \"<!DOCTYPE s [&d; <!ENTITY x '<i>2</i>'>]>\">" + d +
       "]><r>&x;</r>");
  // Index 1 lies between the DOCTYPE and the root, so the run is expanded before the root is
  // reached. The DOCTYPE that it brings in gets x with 1 from &d; in front of its own x with 2.
  TUtf8XmlNode& run = *fDocument.RootNodeList()->NodeNewAtIndex(1, "");
  run.SetElementType(xeCharData);
  run.SetValueDirect("&s;");
  fDocument.RootNodeList()->ResolveEntityReferences();
  EXPECT_EQ(fDocument.Root()->WriteToString(), "<r><i>1</i></r>");
}

TEST_F(XmlNode, BoundsEntityExpansion) {
  // An entity that contains itself adds one level with each expansion, so the limit on depth ends
  // it.
  Load("<!DOCTYPE r [<!ENTITY e '<b>&e;</b>'>]><r>&e;</r>");
  EXPECT_EQ(FailureOf<EFilerError>([&] { fDocument.ResolveEntityReferences(); }),
            "Elements are nested more than 256 levels deep");

  // Each entity refers twice to the one below, so e40 stands for 2 to the power of 40 copies of
  // e0. That nests little more than 40 levels deep, which the limit on depth lets pass; the limit
  // on bytes has to stop it. At 1007 bytes a copy, it is passed after about 4165 copies.
  std::string doubling = "<!DOCTYPE r [<!ENTITY e0 '<b>" + std::string(1000, 'x') + "</b>'>";
  for (int i = 1; i <= 40; ++i) {
    const std::string lower = "&e" + std::to_string(i - 1) + ";";
    doubling += "<!ENTITY e" + std::to_string(i) + " '<b>" + lower + lower + "</b>'>";
  }
  Load(doubling + "]><r>&e40;</r>");
  EXPECT_EQ(FailureOf<EFilerError>([&] { fDocument.ResolveEntityReferences(); }),
            "Entity references expand to more than 4194304 bytes");

  // What was not reached stays in the tree.
  TUtf8XmlNode& root = Load("<!DOCTYPE r [<!ENTITY e '<b>" + std::string(kMaxEntityExpansion, 'x') +
                            "</b>'>]><r><a/>&e;<c/></r>");
  EXPECT_EQ(FailureOf<EFilerError>([&] { fDocument.ResolveEntityReferences(); }),
            "Entity references expand to more than 4194304 bytes");
  EXPECT_EQ(root.WriteToString(), "<r><a/>&e;<c/></r>");

  // The markup of a reference is resolved before the next reference of the text is looked up.
  Load("<!DOCTYPE r [<!ENTITY a '<a>&e;</a>'><!ENTITY b '<b>y</b>'><!ENTITY e '<b>" +
       std::string(kMaxEntityExpansion, 'x') + "</b>'>]><r>&a;&b;</r>");
  EXPECT_EQ(FailureOf<EFilerError>([&] { fDocument.ResolveEntityReferences(); }),
            "Entity references expand to more than 4194304 bytes");
  // The element from &a; is already in place when its inner &e; fails, and &b; is still a
  // reference although its own text is short.
  EXPECT_EQ(fDocument.Root()->WriteToString(), "<r><a>&e;</a>&b;</r>");
}

TEST_F(XmlNode, ReadsTypedValues) {
  const TUtf8XmlNode& root = Load(
      "<r one='1' big='5000000000' f='3,25' none='' d='2018-05-29'><one>1</one><no>no</no>"
      "<padded>\n 42\n</padded><hex> $FF</hex><big>5000000000</big><f>3,25</f><none/>"
      "<d> 2018-05-29 </d></r>");
  const auto day = platform::EncodeDateTime({2018, 5, 29});

  EXPECT_TRUE(root.NodeByName("one")->ValueAsBool());
  EXPECT_TRUE(root.ReadAttributeBool("one", false));
  // A child read by ReadBool does not accept 1 as true, unlike the two calls above, and the
  // default comes back.
  EXPECT_FALSE(root.ReadBool("one", false));
  EXPECT_FALSE(root.ReadBool("no", true));
  EXPECT_EQ(root.ReadString("padded"), "42");
  // ReadString trims the value but ReadInteger does not: the line break after 42 makes it invalid.
  // The blank before $FF is accepted.
  EXPECT_EQ(root.ReadInteger("padded", -1), -1);
  EXPECT_EQ(root.ReadInteger("hex"), 255);
  EXPECT_EQ(root.ReadInteger("absent", 9), 9);
  // The value does not fit into 32 bits, so the default is returned instead of a truncated number.
  EXPECT_EQ(root.ReadAttributeInteger("big", -1), -1);
  EXPECT_EQ(root.ReadInt64("big") + root.ReadAttributeInt64("big"), 10000000000);
  EXPECT_EQ(root.ReadFloat("f") + root.ReadAttributeFloat("f"), 6.5);
  EXPECT_EQ(root.ReadDateTime("d"), day);
  EXPECT_EQ(root.ReadAttributeDateTime("d"), day);
  EXPECT_EQ(root.ReadAttributeDateTime("f", day), day);
  // An empty child counts as a value and gives an empty text, whereas an empty attribute gives the
  // default.
  EXPECT_EQ(root.ReadString("none", "default"), "");
  EXPECT_EQ(root.ReadAttributeString("none", "default"), "default");

  const TUtf8XmlNode& none = *root.NodeByName("none");
  // The ValueAs calls have no default to fall back on, so they throw where the Read calls would
  // return it.
  EXPECT_EQ(FailureOf([&] { none.ValueAsBool(); }), "Cannot convert value to bool");
  EXPECT_EQ(FailureOf([&] { none.ValueAsFloat(); }), "Cannot convert value to float");
  EXPECT_THROW(none.ValueAsInteger(), platform::EConvertError);
  EXPECT_THROW(none.ValueAsDateTime(), platform::EConvertError);
}

TEST_F(XmlNode, WritesTypedValues) {
  TUtf8XmlNode& root = Load("<r B='old' i='7'><I>7</I></r>");
  fDocument.SetFloatSignificantDigits(2);
  root.WriteBool("b", false);
  root.WriteHex("h", 255, 4);
  // The digit count is a minimum: -1 keeps its eight digits, and a count of 0 still writes one.
  root.WriteHex("m", -1, 2);
  root.WriteHex("z", 0, 0);
  root.WriteFloat("f", 1.0 / 3);
  root.WriteString("s", "a<b");
  // Finds the attribute B without regard to case and keeps that spelling, unlike
  // SetAttributeByName. Attributes write true in lower case, children write False with a capital.
  root.WriteAttributeBool("b", true);
  root.WriteAttributeDateTime("d", platform::EncodeDateTime({2018, 5, 29}));
  fDocument.SetWriteOnDefault(false);
  root.WriteInteger("i", 5, 5);
  root.WriteAttributeInteger("i", 5, 5);
  root.WriteInt64("n", 5, 4);
  fDocument.SetFloatSignificantDigits(0);
  // The number is converted before the child is made, so the failure leaves no empty element
  // behind.
  EXPECT_THROW(root.WriteFloat("never", 1), platform::Exception);
  EXPECT_EQ(root.WriteToString(),
            R"(<r B="true" i='7' d="2018-05-29"><I>7</I><b>False</b><h>$00FF</h><m>$FFFFFFFF</m>)"
            "<z>$0</z><f>.33</f><s>a&lt;b</s><n>5</n></r>");
}

TEST_F(XmlNode, HoldsBytes) {
  TUtf8XmlNode& node = *Load("<r><b/></r>").Nodes(0);
  node.SetBinaryEncoding(xbeBinHex);
  node.BufferWrite("\xFF\n");
  EXPECT_EQ(node.ValueDirect(), "FF0A");
  EXPECT_EQ(node.BufferRead(node.BufferLength()), "\xFF\n");

  fDocument.SetXmlFormat(xfReadable);
  // 57 of the 58 bytes fill one line of 76 base64 characters, and the last byte gives AA==. In the
  // readable format each line is indented, and the closing tag gets a line of its own.
  const std::string bytes(58, '\0');
  node.SetBinaryString(bytes);
  EXPECT_EQ(node.ValueDirect(), "\r\n  " + std::string(76, 'A') + "\r\n  AA==\r\n  ");
  EXPECT_EQ(node.BinaryString(), bytes);
  // Three characters are not a whole group of four.
  node.SetValueDirect("YWJ");
  EXPECT_EQ(FailureOf<EFilerError>([&] { node.BinaryString(); }),
            "Error while calculating streamlength");

  TUtf8XmlNode alone(nullptr);
  alone.SetBinaryString("a");
  // A node without a document writes its bytes as hexadecimal digits, not as base64.
  EXPECT_EQ(alone.ValueDirect(), "61");
}

TEST(WideXml, ConvertsBothWaysOverOneTree) {
  TWideXmlDocument document;
  std::u16string seen;
  document.SetOnNodeLoaded([&](TWideXmlNode& node) { seen += node.Name(); });
  document.ReadFromString(u"<é a='\U0001F600'><b>ü</b><c><b/></c></é>");
  // The event comes when an element is complete, so children are reported before their parent.
  EXPECT_EQ(seen, u"bbcé");

  TWideXmlNode& root = *document.Root();
  EXPECT_EQ(root.Document(), &document);
  EXPECT_EQ(root.AttributeByName(u"a"), u"\U0001F600");
  EXPECT_EQ(root.FindNodes(u"b").at(1)->FullPath(), u"/é/c/b");
  EXPECT_EQ(root.ReadString(u"b") + root.ReadString(u"x", u"ö"), u"üö");
  EXPECT_EQ(root.Nodes(-1), nullptr);

  // The lone surrogate has no UTF-8 form and is stored as U+FFFD, while the proper pair before it
  // is kept.
  root.NodeNew(u"n")->SetAttributeByName(u"v", u"\U0001F600\xD800");
  std::unique_ptr<TWideXmlNode> c = root.NodeExtract(root.NodeByName(u"c"));
  root.NodeInsert(9, std::move(c));
  root.NodeInsert(0, std::move(c));  // the refused node was not taken
  root.SortChildNodes([](TWideXmlNode& a, TWideXmlNode& b) { return b.Name().compare(a.Name()); });
  // Calls the base class by name to see the tree as UTF-8, the form beneath the wide calls.
  EXPECT_EQ(document.TUtf8XmlDocument::WriteToString(),
            "<é a='\U0001F600'><n v=\"\U0001F600\uFFFD\"/><c><b/></c><b>ü</b></é>\n");

  // The tree accepts a node of the base class, but a wide accessor cannot return it as a wide node
  // and throws.
  root.NodeAdd(std::make_unique<TUtf8XmlNode>(nullptr, "narrow"));
  EXPECT_THROW(root.NodeByName(u"narrow"), std::bad_cast);
}

}  // namespace
