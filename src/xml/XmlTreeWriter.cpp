#include "xml/XmlTreeWriter.h"

#include <utility>

#include "platform/Error.h"
#include "platform/Text.h"
#include "xml/XmlTreeDocument.h"
#include "xml/XmlTreeMarkup.h"
#include "xml/XmlTreeMessages.h"

namespace xml {
namespace {

bool IsReadable(const TUtf8XmlNode& node) {
  return node.Document() && node.Document()->XmlFormat() == xfReadable;
}

bool IsShortFormElement(const TUtf8XmlNode& node, int depth) {
  return node.ElementType() == xeNormal && node.ValueDirect().empty() && node.NodeCount() == 0 &&
         depth > 0 && !(node.Document() && node.Document()->UseFullNodes());
}

bool IsCharData(const TUtf8XmlNode* node) { return node && node->ElementType() == xeCharData; }

// Text beside child nodes. Every blank in it is its own, so no layout may be added to it.
bool HoldsMixedContent(const TUtf8XmlNode& node) {
  if (node.NodeCount() == 0) return false;
  if (!node.ValueDirect().empty()) return true;
  for (int i = 0; i < node.NodeCount(); ++i) {
    if (IsCharData(node.Nodes(i))) return true;
  }
  return false;
}

void AppendLineFeed(std::string& text, const TUtf8XmlNode& node) {
  if (IsReadable(node)) text += "\r\n";
}

void AppendIndent(std::string& text, const TUtf8XmlNode& node, int depth) {
  if (!IsReadable(node)) return;
  for (int i = 0; i < depth; ++i) text += node.Document()->IndentString();
}

void AppendInnerTag(std::string& text, const TUtf8XmlNode& node, int depth) {
  for (int i = 0; i < node.AttributeCount(); ++i) {
    text += ' ';
    text += node.AttributePair(i);
  }
  if (IsShortFormElement(node, depth)) text += '/';
}

void AppendNameAndValue(std::string& text, const TUtf8XmlNode& node) {
  text.append(" ").append(node.Name()).append(" ").append(node.ValueDirect());
}

}  // namespace

std::string NewLineAt(const TUtf8XmlNode& node) {
  std::string text;
  AppendLineFeed(text, node);
  AppendIndent(text, node, node.TreeDepth());
  return text;
}

void Writer::WriteDocument(const TUtf8XmlDocument& document) {
  if (document.ParserWarnings() && !document.Root()) throw platform::EFilerError(kRootNotDefined);
  document.DoProgress(0);
  const TUtf8XmlNode& container = *document.RootNodeList();
  for (int i = 0; i < container.NodeCount(); ++i) {
    WriteNode(*container.Nodes(i), 0);
    fText += document.LineBreak();
  }
  Flush();
  if (document.OnProgress()) document.DoProgress(fStream ? fStream->GetSize() : std::ssize(fText));
}

void Writer::WriteNode(TUtf8XmlNode& node, int depth) {
  const Markup* markup = MarkupOf(node.ElementType());
  if (!markup) throw platform::EFilerError(kIllegalElementType);

  if (!IsCharData(&node)) Indent(node, depth);
  fText += markup->start;
  switch (markup->type) {
    case xeNormal: WriteElement(node, depth); break;
    case xeDeclaration: node.DropEmptyAttributes(); [[fallthrough]];
    case xeStylesheet: AppendInnerTag(fText, node, depth); break;
    case xeDoctype:
      AppendNameAndValue(fText, node);
      if (node.NodeCount() > 0) WriteInternalSubset(node, depth);
      break;
    case xeElement:
    case xeAttList:
    case xeEntity:
    case xeNotation: AppendNameAndValue(fText, node); break;
    default: fText += node.ValueDirect();
  }
  fText += markup->close;

  Flush();
  if (const TUtf8XmlDocument* document = node.Document(); document && document->OnProgress()) {
    document->DoProgress(fStream ? fStream->Position() : std::ssize(fText));
  }
}

// What stands between the first "<" and the last ">". Mixed content is written as it stands, so
// that its text reads back as it was; an element in it lays its own content out as any other does.
void Writer::WriteElement(const TUtf8XmlNode& node, int depth) {
  // Such a name was read after a blank, which keeps the tag from reading back as other markup.
  if (node.Name().starts_with('!') || node.Name().starts_with('?')) fText += ' ';
  fText += node.Name();
  AppendInnerTag(fText, node, depth);
  if (IsShortFormElement(node, depth)) return;

  // A last attribute or a name that ends in "/" would make the tag read back as an empty element.
  if (fText.ends_with('/')) fText += ' ';
  fText += '>';
  fText += node.ValueDirect();
  if (node.NodeCount() > 0) {
    const bool laidOut = std::exchange(fLaidOut, !HoldsMixedContent(node));
    LineFeed(node);
    for (int i = 0; i < node.NodeCount(); ++i) {
      WriteNode(*node.Nodes(i), depth + 1);
      // A run of text stays on one line with the elements around it.
      if (!IsCharData(node.Nodes(i)) && !IsCharData(node.Nodes(i + 1))) LineFeed(node);
    }
    Indent(node, depth);
    fLaidOut = laidOut;
  }
  fText.append("</").append(node.Name());
}

void Writer::WriteInternalSubset(const TUtf8XmlNode& node, int depth) {
  const bool laidOut = std::exchange(fLaidOut, true);  // also where the DOCTYPE stands in text
  fText += " [";
  LineFeed(node);
  for (int i = 0; i < node.NodeCount(); ++i) {
    WriteNode(*node.Nodes(i), depth + 1);
    LineFeed(node);
  }
  fText += ']';
  fLaidOut = laidOut;
}

void Writer::LineFeed(const TUtf8XmlNode& node) {
  if (fLaidOut) AppendLineFeed(fText, node);
}

void Writer::Indent(const TUtf8XmlNode& node, int depth) {
  if (fLaidOut) AppendIndent(fText, node, depth);
}

void Writer::Flush() {
  if (!fStream) return;
  XmlStreamWriteText(*fStream, fText);
  fText.clear();
}

void TUtf8XmlNode::DropEmptyAttributes() {
  TXmlUTF8StringList kept;
  for (int i = 0; i < AttributeCount(); ++i) {
    // One that ends in "=" still waits for its value, and would take a quoted one that comes to
    // stand behind it when the text is read again.
    if (!AttributeValueDirect(i).empty() && !AttributePair(i).ends_with('=')) {
      kept.Add(std::string(AttributePair(i)));
    }
  }
  fAttributes = std::move(kept);
}

void TUtf8XmlNode::WriteToStream(platform::Stream& stream) { Writer(&stream).WriteNode(*this); }

std::string TUtf8XmlNode::WriteToString() {
  Writer writer;
  writer.WriteNode(*this);
  return writer.TakeText();
}

std::u16string TUtf8XmlNode::ToString() { return platform::Utf16(WriteToString()); }

std::string TUtf8XmlNode::WriteInnerTag() const {
  std::string text;
  AppendInnerTag(text, *this, TreeDepth());
  return text;
}

}  // namespace xml
