/*
 * Feeds XML, much of it malformed, to the narrow and wide document classes and checks the tree
 * they build, the events they report and the text they write back. Text enters through
 * ReadFromString, or as bytes through streams and files, where the encoding has to be found first.
 * Outline flattens a tree into one line for comparison, while the writer tests compare text and
 * often load it again to show that nothing more changes. Format and handlers belong to the
 * document and outlast a load, which the tests that reuse one document rely on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Failure.h"
#include "support/Fixtures.h"
#include "xml/XmlTree.h"

namespace {

using namespace xml;
using namespace std::literals;
using platform::EFilerError;
using platform::MemoryStream;
using testing::ElementsAre;

// The children of a node, each as: type number, name, attributes, [value], (children).
std::string Outline(const TUtf8XmlNode& parent) {
  // Ordinary elements get no number, so "a[x](b, 12[y])" is an element a with the value x, a child
  // b and a text node of type 12.
  std::string text;
  for (int i = 0; i < parent.NodeCount(); ++i) {
    const TUtf8XmlNode& node = *parent.Nodes(i);
    if (i > 0) text += ", ";
    if (node.ElementType() != xeNormal) {
      text += std::to_string(static_cast<int>(node.ElementType()));
    }
    text += node.Name();
    for (int a = 0; a < node.AttributeCount(); ++a) text.append(" ").append(node.AttributePair(a));
    if (!node.ValueDirect().empty()) text += "[" + node.ValueDirect() + "]";
    if (node.NodeCount() > 0) text += "(" + Outline(node) + ")";
  }
  return text;
}

std::string Repeated(std::string_view text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// Goes through LoadFromStream, so the bytes need not be UTF-8 and may hold an encoding mark or a
// zero.
void LoadBytes(TUtf8XmlDocument& document, std::string_view bytes) {
  MemoryStream stream{std::string(bytes)};
  document.LoadFromStream(stream);
}

TEST(XmlParser, BuildsTheTree) {
  // The first text in an element becomes its value, and text after a child becomes a node of type
  // 12. Blank text survives only as the sole content, as in "<b> </b>". Beside child nodes a
  // trailing CR LF is cut together with the spaces before it, but a lone LF stays. A "<" followed
  // by a blank is text unless a close tag follows, so "1 < 2< /a>" gives "1 &lt; 2".
  const struct {
    std::string_view text, outline;
  } cases[] = {
      {"<a>x &amp;<b/>y<c />\n</a>", "a[x &amp;](b, 12[y], c)"},
      {"<a> <b> </b> </a>", "a(b[ ])"},
      {"junk<A x = 'p/>q/'  y=\"2\"></ a >junk< b/>", "A x='p/>q/' y=\"2\", b"},
      {"<a>1 < 2< /a>", "a[1 &lt; 2]"},
      {"<a>x \n<b/>y \n</a>", "a[x \n](b, 12[y \n])"},
      {"<a>x \r\n<b/>y\t \r\n</a>", "a[x](b, 12[y\t])"},
      {"<a>x \r\n</a>", "a[x \r\n]"},
      {"<a><!-- it's --><![CDATA[<]]]><?p 'q ?><!x y></a>",
       "a(1Comment[ it's ], 2CData[<]], 11Special[p 'q ], 10Special[x y])"},
      {"<?xml version='?>'?><?xml-stylesheet  a='1' ?><?xml-model b='2'?><a/>",
       "3xml version='?>', 4xml-stylesheet a='1'[a='1'], 11Special[xml-model b='2'], a"},
      {"<?xmlversion='1.0'?><?xmltool a.b?><a/>", "3xml version='1.0', 11Special[xmltool a.b], a"},
      {"<!DOCTYPE a  SYSTEM\n'a.dtd'><a/>", "5a[SYSTEM 'a.dtd'], a"},
      {"<!DOCTYPE a [ ]><a/>", "5a, a"},
      {"<!DOCTYPE 'a b' [<!ENTITY \"c d\" 'x'>]><a/>", "5'a b'(8\"c d\"['x']), a"},
      {"<!DOCTYPE a [<!ELEMENT a (b, c)> %p; <!ATTLIST a><!ENTITY e '>'><!NOTATION n x>] ><a/>",
       "5a(6a[(b,\r\nc)], 12[%p;], 7a, 8e['>'], 9n[x]), a"},
      {"<a/><!-- open", "a, 1Comment"},
  };
  for (const auto& c : cases) {
    TUtf8XmlDocument document;
    document.ReadFromString(c.text);
    EXPECT_EQ(Outline(*document.RootNodeList()), c.outline);
  }
}

TEST(XmlParser, NamesWhatIsMalformed) {
  // Rows marked onlyWithWarnings break rules about the order or number of top-level nodes, and
  // these load quietly unless warnings are on. The others fail either way. Close tags are compared
  // without regard to case for ASCII letters only: BuildsTheTree closes <A> with "</ a >", but É
  // does not close é.
  const struct {
    std::string_view text, message;
    bool onlyWithWarnings = false;
  } cases[] = {
      {"<r><a>x", "Missing close tag in element a"},
      {"<a><!-- x</a>", "Missing close tag in element a"},
      {"<a>< \n", "Missing data after \"<\" in element a"},
      {"<a></a", "Missing \">\" in close tag of element a"},
      {"<é></É>", "Incorrect close tag in element é"},
      {"<>", "Missing element name"},
      {"<a x='>", "Missing element name"},
      {"", "No root element found in xml"},
      {"<?xml?><!--a-->", "No root element found in xml"},
      {"<!DOCTYPE a [<!ENTITY", "No root element found in xml"},
      {"<a/><b/>", "More than one root element found in xml", true},
      {"<?xml?><?xml?><a/>", "More than one xml declaration found in xml", true},
      {"<!----><?xml?><a/>", "Xml declaration must be first element", true},
      {"<!DOCTYPE a><!DOCTYPE a><a/>", "More than one doctype declaration found in root", true},
      {"<a/><!DOCTYPE a>", "Doctype declaration found after root element", true},
      {"<a/><![CDATA[]]>", "No CDATA allowed in root", true},
      {"<?xml?><!DOCTYPE a><a/>", ""},
  };
  for (const auto& c : cases) {
    for (const bool warnings : {false, true}) {
      TUtf8XmlDocument document;
      document.SetParserWarnings(warnings);
      // An empty message stands for a load that did not throw.
      EXPECT_EQ(FailureOf<EFilerError>([&] { document.ReadFromString(c.text); }),
                c.onlyWithWarnings && !warnings ? "" : c.message)
          << c.text;
    }
  }
}

TEST(XmlParser, TakesAtMost256LevelsAndThoseOnASmallStack) {
  TUtf8XmlDocument document;
  const auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t lowest = top;
  // The handler runs on the parser's own stack, so the lowest frame address it sees shows how far
  // the recursion has gone down.
  document.SetOnProgress([&](int64_t) {
    lowest = std::min(lowest, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  });
  // The comment inside the 256th element does not count as a level, and it makes the parser go one
  // call deeper still.
  const std::string deepest = Repeated("<a>", 256) + "<!---->" + Repeated("</a>", 256);
  document.ReadFromString(deepest);
  EXPECT_EQ(document.WriteToString(), deepest + "\n");
#ifndef __SANITIZE_ADDRESS__             // which pads every frame to many times its size
  EXPECT_LT(top - lowest, 160 * 1024u);  // of a web server thread's 256 KB
#endif

  // The first text has 257 levels. The other two never close anything, so the limit must stop them
  // on the way down, and nested doctypes count towards it as elements do.
  for (const std::string& text :
       {"<a>" + deepest + "</a>", Repeated("<a>", 100000), Repeated("<!DOCTYPE a [", 100000)}) {
    EXPECT_EQ(FailureOf<EFilerError>([&] { document.ReadFromString(text); }),
              "Elements are nested more than 256 levels deep");
  }
}

TEST(XmlParser, LoadsHugeTextsAndLists) {
  constexpr int kCount = 100000;
  // The run of "< &amp;" is one text and becomes the value of a, so it adds no node. Each "<b/>t"
  // then adds two, an element and a text, which makes 200,000.
  const std::string text = "<a" + Repeated(" x=''", kCount) + ">" + Repeated("< &amp;", kCount) +
                           Repeated("<b/>t", kCount) + "</a>\n";
  TUtf8XmlDocument document;
  LoadBytes(document, text);
  EXPECT_EQ(document.Root()->AttributeCount(), kCount);
  EXPECT_EQ(document.Root()->NodeCount(), 2 * kCount);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts, well over a million
  // characters each, on a failure.
  EXPECT_TRUE(document.WriteToString() == XmlReplaceAll(text, "< ", "&lt; "));
}

TEST(XmlParser, ReportsEventsWithPositionsInTheStreamsOwnBytes) {
  TUtf8XmlDocument document;
  std::string events;
  document.SetOnNodeNew([&](TUtf8XmlNode& node) { events += "+" + node.Name() + " "; });
  document.SetOnNodeLoaded([&](TUtf8XmlNode& node) { events += "-" + node.Name() + " "; });
  document.SetOnProgress([&](int64_t position) { events += std::to_string(position) + " "; });
  // Positions count bytes of the stream, not characters: the mark takes 2 and each character here
  // 2 more. After <b/> 8 characters are read, so 2 + 16 = 18; after </a> it is 26, and after the
  // line feed 28.
  LoadBytes(document, "\xFF\xFE" + EncodeText("<a>€<b/></a>\n", seUTF16LE));
  EXPECT_EQ(events, "0 +a +b 18 -b 26 -a 28 ");

  events.clear();
  // When the parse fails, the open nodes are still reported as loaded, from the inside out, so a
  // handler sees an end for each start. The x is not kept, since b never closed.
  EXPECT_THROW(document.ReadFromString("<a><b>x"), EFilerError);
  EXPECT_EQ(events, "0 +a +b 7 -b 7 -a ");
  EXPECT_EQ(Outline(*document.RootNodeList()), "a(b)");
}

TEST(XmlParser, StopsQuietlyWhenAborted) {
  const struct {
    std::string_view text, outline;
  } cases[] = {
      {"<a>x<b/><!--stop--><c>", "a[x](b, 1Comment)"},
      {"<!DOCTYPE a [<!--stop--><!ENTITY e 'x'>]>", "5a(1Comment)"},
      {"<a/>", "a"},
  };
  TUtf8XmlDocument document;
  // The handler runs before the content of the node is read, so the comment at which parsing stops
  // stays in the tree without its value. The missing close tags then raise no error, and the flag
  // left set by the second case does not stop the third load.
  document.SetOnNodeNew([&](TUtf8XmlNode& n) { document.SetAbortParsing(n.Name() == "Comment"); });
  for (const auto& c : cases) {
    document.ReadFromString(c.text);
    EXPECT_EQ(Outline(*document.RootNodeList()), c.outline);
  }
}

TEST(XmlParser, DropsCommentsInsideElements) {
  TUtf8XmlDocument document;
  document.SetDropCommentsOnParse(true);
  // The comment at the top stays. With x dropped, v is the first content of a and so becomes its
  // value rather than a text node.
  document.ReadFromString("<!--top--><a><!--x-->v<b/><!--y--></a>");
  EXPECT_EQ(Outline(*document.RootNodeList()), "1Comment[top], a[v](b)");
}

TEST(XmlWriter, WritesBothFormats) {
  TUtf8XmlDocument document;
  document.ReadFromString(
      "<?xml version='1.0' encoding=''?><!DOCTYPE r [<!ENTITY e 'x'>]>"
      "<r a='1'><e/><m>v<b/>t<![CDATA[c]]></m><!--n--><?p?></r><top/>");
  // The inner <e/> and <b/> keep the short form, but an empty element at the top, such as <top/>,
  // is written with both tags even without full nodes.
  EXPECT_EQ(document.WriteToString(),
            "<?xml version='1.0'?>\n<!DOCTYPE r  [<!ENTITY e 'x'>]>\n"
            "<r a='1'><e/><m>v<b/>t<![CDATA[c]]></m><!--n--><?p?></r>\n<top></top>\n");
  EXPECT_EQ(document.RootNodeList()->Nodes(0)->AttributeCount(), 1);

  document.SetXmlFormat(xfReadable);
  document.SetUseFullNodes(true);
  document.SetIndentString(".");
  MemoryStream stream;
  document.WriteToStream(stream);
  // The element m holds text, so its content stays on one line: a line break put in there would
  // become part of the text.
  EXPECT_EQ(XmlReplaceAll(stream.Bytes(), "\r\n", "|"),
            "<?xml version='1.0'?>|<!DOCTYPE r  [|.<!ENTITY e 'x'>|]>|<r a='1'>|.<e></e>|"
            ".<m>v<b></b>t<![CDATA[c]]></m>|.<!--n-->|.<?p?>|</r>|<top></top>|");
}

TEST(XmlWriter, WritesReadableTextThatLoadsBackToTheSameTree) {
  // Indentation is decided for each element. In the second case a holds text and b stays on its
  // line, but b itself holds only c, which gets a line of its own, indented for its depth. The
  // quoted values without a name stay with the attribute before them.
  const struct {
    std::string_view text, readable;
  } cases[] = {
      {"<r><a>x<b/>y</a></r>", "<r>|  <a>x<b/>y</a>|</r>|"},
      {"<r><a>x<b><c/></b></a><d> <e/>y </d></r>",
       "<r>|  <a>x<b>|      <c/>|    </b></a>|  <d><e/>y </d>|</r>|"},
      {"<r><a>x<!DOCTYPE d [<!ENTITY e 'v'>]></a></r>",
       "<r>|  <a>x<!DOCTYPE d  [|      <!ENTITY e 'v'>|]></a>|</r>|"},
      {"<r><a x=\"1\" \"2\" \"3\"/><b x= '1' '2'><c/></b></r>",
       "<r>|  <a x=\"1\" \"2\" \"3\"/>|  <b x='1' '2'>|    <c/>|  </b>|</r>|"},
  };
  for (const auto& c : cases) {
    TUtf8XmlDocument document;
    document.ReadFromString(c.text);
    const std::string compact = document.WriteToString();
    document.SetXmlFormat(xfReadable);
    const std::string readable = document.WriteToString();
    EXPECT_EQ(XmlReplaceAll(readable, "\r\n", "|"), c.readable);

    // Loading keeps the readable format, so the next write must give the same text again. The
    // compact text must then match the first one, which shows that the added line breaks and
    // blanks did not enter the tree.
    document.ReadFromString(readable);
    EXPECT_EQ(document.WriteToString(), readable);
    document.SetXmlFormat(xfCompact);
    EXPECT_EQ(document.WriteToString(), compact);
  }
}

TEST(XmlWriter, WritesWhatLoadsAgainAsItWas) {
  // What is written may differ from the input, but it must be stable: loaded and written once
  // more, it comes out the same. In the last row w and x are lost on the first pass, while v and
  // the quoted "d=2" stay on both.
  const struct {
    std::string_view bytes, written;
  } cases[] = {
      {"<r><a href=http://x/ >t</a><b/ >u</b/><c d/ /></r>",
       "<r><a href=http://x/ >t</a><b/ >u</b/><c d//></r>\n"},
      {"<\xE8!\n\n\n\n\r\xFF\xFF\xFF\xFF\xFF\xFF\x9D\xFF\xFF/m;<//>>\n/",
       "<è! ÿÿÿÿÿÿ\xC2\x9Dÿÿ/m;</ ></è!>\n"},
      {"< !/>< ?a/>", "< !></!>\n< ?a></?a>\n"},
      {"<a=1 'x' 'y'/>", "<a=1 'x' 'y'></a=1>\n"},
      {"<?xml v='1' w='2'x= c \"d=2\"?><r/>", "<?xml v='1' \"d=2\"?>\n<r></r>\n"},
  };
  for (const auto& c : cases) {
    TUtf8XmlDocument document;
    LoadBytes(document, c.bytes);
    EXPECT_EQ(document.WriteToString(), c.written);
    document.ReadFromString(c.written);
    EXPECT_EQ(document.WriteToString(), c.written);
  }
}

TEST(XmlWriter, ReportsProgressAndFaults) {
  TUtf8XmlDocument document;
  document.ReadFromString("<a><b/></a>");
  std::vector<int64_t> positions;
  document.SetOnProgress([&](int64_t position) { positions.push_back(position); });
  document.WriteToString();
  // The text written is "<a><b/></a>" and a line feed. The positions follow the start, <b/> at 7,
  // </a> at 11 and the line end at 12.
  EXPECT_THAT(positions, ElementsAre(0, 7, 11, 12));

  // An element of type 99 is no longer a normal one. With warnings on, the writer therefore finds
  // no root element and reports that before it comes to the illegal type.
  document.Root()->SetElementType(static_cast<TXmlElementType>(99));
  EXPECT_EQ(FailureOf<EFilerError>([&] { document.WriteToString(); }), "Illegal element type");
  document.SetParserWarnings(true);
  EXPECT_EQ(FailureOf<EFilerError>([&] { document.WriteToString(); }),
            "XML root element not defined.");
}

TEST(XmlDocument, SurvivesChangingAndSavingInEachEncoding) {
  // An encoding mark decides before the declaration does, as the UTF-16 row that declares UTF-8
  // shows. Without a mark, a declaration that names no other encoding means UTF-8, and no
  // declaration at all means ANSI. UTF-16 is recognised without a mark too.
  const struct {
    std::string_view mark, prolog;
    TStringEncodingType encoding;
  } cases[] = {
      {"", "", seAnsi},
      {"", "<?xml encoding='ISO-8859-1'?>\n", seAnsi},
      {"", "<?xml version='1.0'?>\n", seUTF8},
      {"", "<?xml encoding='utf-8'?>\n", seUTF8},
      {"\xEF\xBB\xBF", "<?xml version='1.0'?>\n", seUTF8},
      {"\xFF\xFE", "<?xml version='1.0'?>\n", seUTF16LE},
      {"\xFE\xFF", "<?xml encoding='UTF-8'?>\n", seUTF16BE},
      {"", "<?xml encoding='UTF-16'?>\n", seUTF16LE},
      {"", "<?xml version='1.0'?>\n", seUTF16BE},
  };
  const test::TempFolder folder;
  for (const auto& c : cases) {
    const std::string prolog(c.prolog);
    SCOPED_TRACE(prolog + std::to_string(static_cast<int>(c.encoding)));
    const std::u16string file =
        folder.Write(u"a.xml", std::string(c.mark) + EncodeText(prolog + "<a>é€</a>", c.encoding));
    TWideXmlDocument document;
    document.LoadFromFile(file);
    EXPECT_EQ(document.ExternalEncoding(), c.encoding);
    document.Root()->SetAttributeByName(u"b", u"ü<");
    const std::string expected = prolog + "<a b=\"ü&lt;\">é€</a>\n";

    // WriteToStream goes through a codec set to the encoding that was found, which keeps the
    // document in it. The buffer must be flushed before sameEncoding is read, or the end of the
    // text could be missing.
    MemoryStream sameEncoding;
    TXmlBufferedWriteStream buffered(sameEncoding);
    TXmlUtf8Stream codec(&buffered);
    codec.SetEncoding(document.ExternalEncoding());
    document.WriteToStream(codec);
    buffered.Flush();
    document.SaveToFile(file);
    // SaveToFile writes UTF-8 with a mark whatever the file was in before. The declaration keeps
    // its text, so on reload the mark has to outweigh a name such as ISO-8859-1.
    EXPECT_EQ(test::ReadBytes(file), "\xEF\xBB\xBF" + expected);

    TUtf8XmlDocument reloaded;
    reloaded.LoadFromFile(file);
    EXPECT_EQ(reloaded.WriteToString(), expected);
    reloaded.LoadFromStream(sameEncoding);
    EXPECT_EQ(reloaded.WriteToString(), expected);
  }
  EXPECT_THROW(TUtf8XmlDocument().LoadFromFile(folder.Path(u"none")), platform::EFileStreamError);
}

TEST(XmlDocument, LeavesTheFileAloneWhenItCannotBeWritten) {
  const test::TempFolder folder;
  const std::u16string file = folder.Write(u"a.xml", "<a/>");
  TUtf8XmlDocument document;
  document.SetParserWarnings(true);
  // With warnings on, a document without a root cannot be written. The failure has to come before
  // the file is opened for writing, or its old content would be gone.
  document.Root()->Delete();
  EXPECT_THROW(document.SaveToFile(file), EFilerError);
  EXPECT_EQ(test::ReadBytes(file), "<a/>");
}

TEST(XmlDocument, SwitchesToUtf8AtTheDeclarationAndEndsAtAZero) {
  TUtf8XmlDocument document;
  // Bytes before the declaration are read as ANSI, those after it as UTF-8. The sv literal carries
  // the zero along with its length, and the <b/> behind it is not read.
  LoadBytes(document, "<!--\xE9\x80--><?xml?><a>é</a>\0<b/>"sv);
  EXPECT_EQ(Outline(*document.RootNodeList()), "1Comment[é€], 3xml, a[é]");
}

TEST(XmlDocument, CompletesOnlyTheBareDeclaration) {
  TUtf8XmlDocument document;
  document.ReadFromUTF8String(R"(<?xml version="1.0"?><a/>)");
  EXPECT_EQ(document.WriteToString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a></a>\n");
  // The first text has other quotes, so its declaration is not the bare one. In the second, an
  // encoding attribute on the root element is enough to leave the declaration as it is.
  for (const char* text :
       {"<?xml version='1.0'?><a/>", R"(<?xml version="1.0"?><a encoding="UTF-8"/>)"}) {
    document.ReadFromUTF8String(text);
    EXPECT_EQ(document.EncodingString(), "");
  }
}

TEST(XmlDocument, AddsPrologNodesWhenTheyAreNeeded) {
  EXPECT_TRUE(TUtf8XmlDocument().IsEmpty());
  TWideXmlDocument document(u"r");
  document.StyleSheetNode()->SetAttributeByName(u"href", u"s");
  // The second call must find the node made by the first, since only one stylesheet line is
  // expected. The comment, though set later, goes before it and after the declaration.
  document.StyleSheetNode();
  document.SetCommentString(u"c");
  EXPECT_EQ(document.WriteToString(),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--c-->\n"
            u"<?xml-stylesheet href=\"s\"?>\n<r></r>\n");

  document.ReadFromString(u"<a/>");
  document.SetVersionString(u"");
  document.SetCommentString(u"");
  // Neither call above has added a node, so the list holds just the root element. Setting the
  // encoding then creates the declaration.
  EXPECT_EQ(document.RootNodeList()->NodeCount(), 1);
  document.SetEncodingString(u"x");
  EXPECT_EQ(document.WriteToString(), u"<?xml encoding=\"x\"?>\n<a></a>\n");

  document.RootNodeList()->Clear();
  document.SetCommentString(u"c");
  EXPECT_EQ(document.WriteToString(), u"<!--c-->\n");
}

TEST(XmlDocument, AssignCopiesIntoItsOwnClassOfNode) {
  TUtf8XmlDocument source;
  source.ReadFromString("<a><b/></a>");
  source.SetUseFullNodes(true);
  source.SetFloatSignificantDigits(2);
  TWideXmlDocument copy;
  // The copy builds wide nodes of its own that name it as their document, so clearing the source
  // does not touch them. Full nodes are taken over, as <b></b> shows, but the number of float
  // digits is not.
  copy.CopyFrom(&source);
  source.Clear();
  EXPECT_FALSE(source.UseFullNodes());
  EXPECT_EQ(copy.WriteToString(), u"<a><b></b></a>\n");
  EXPECT_EQ(copy.FloatSignificantDigits(), 6);
  EXPECT_EQ(copy.Root()->Nodes(0)->Document(), &copy);

  const test::TempFolder folder;
  // A single node can be saved too; the file then has the mark but no line end.
  copy.Root()->Nodes(0)->SaveToFile(folder.Path(u"b.xml"));
  EXPECT_EQ(test::ReadBytes(folder.Path(u"b.xml")), "\xEF\xBB\xBF<b></b>");
}

}  // namespace
