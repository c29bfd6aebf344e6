#include "xml/XmlTreeParser.h"

#include <algorithm>

#include "Brask/QM_UTF8StringUtils.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "xml/XmlTreeDocument.h"
#include "xml/XmlTreeMessages.h"

namespace xml {
namespace {

using platform::EFilerError;

constexpr size_t npos = std::string_view::npos;

[[noreturn]] void FailIn(const TUtf8XmlNode& element, std::u16string_view message) {
  throw EFilerError(platform::Format(message, platform::Utf16(element.Name())));
}

void CheckLevel(int level) {
  if (level > kMaxNestingDepth) {
    throw EFilerError(platform::Format(kNestedTooDeeply, kMaxNestingDepth));
  }
}

// A "<" that was taken as text must not be written back as one that might begin a tag.
std::string StoredText(std::string_view text) { return XmlReplaceAll(text, "<", "&lt;"); }

// Whether the text after "<?xml" makes it a longer name, as in <?xml-model. A declaration that only
// lacks its blank, <?xmlversion="1.0", does not.
bool ContinuesName(std::string_view text) {
  const size_t end = text.find_first_of(" \t\r\n?=");
  return end != 0 && end != npos && text[end] != '=';
}

// `text` begins with "<".
const Markup& XmlMatchTagStart(std::string_view text) {
  if (!text.starts_with("<!") && !text.starts_with("<?")) return *MarkupOf(xeNormal);
  const Markup& markup = *std::find_if(std::begin(kMarkups), std::end(kMarkups),
                                       [&](const Markup& m) { return text.starts_with(m.start); });
  if (markup.type == xeDeclaration && ContinuesName(text.substr(markup.start.size()))) {
    return *MarkupOf(xeQuestion);
  }
  return markup;
}

}  // namespace

int LevelOf(const TUtf8XmlNode& node) { return std::max(node.TreeDepth(), 0) + 1; }

bool Parser::SkipToNode() {
  if (Aborted()) return false;
  fInput.Take(fInput.Rest().find('<'));
  return !fInput.AtEnd();
}

std::vector<std::unique_ptr<TUtf8XmlNode>> Parser::ReadFragment(const TUtf8XmlNode& owner,
                                                                int level) {
  std::vector<std::unique_ptr<TUtf8XmlNode>> nodes;
  while (!fInput.AtEnd() && !Aborted()) {
    if (auto run = CharData(owner, fInput.Take(fInput.Rest().find('<')))) {
      nodes.push_back(std::move(run));
    }
    if (fInput.AtEnd()) break;
    nodes.push_back(owner.NewNode(xeNormal));
    ReadNode(*nodes.back(), level);
  }
  return nodes;
}

void Parser::Replace(TUtf8XmlNode& node) {
  if (Aborted()) return;
  node.Clear();
  ReadNode(node, LevelOf(node));
}

void Parser::ReadNode(TUtf8XmlNode& node, int level) {
  fInput.SkipBlanks();
  if (!fInput.Rest().starts_with('<')) return fInput.SkipCharacter();

  const Markup& markup = XmlMatchTagStart(fInput.Rest());
  fInput.Take(markup.start.size());
  node.fElementType = markup.type;
  try {
    ReadBody(node, markup, level);
  } catch (...) {
    DoNodeLoaded(node);
    throw;
  }
  DoNodeLoaded(node);
}

void Parser::ReadBody(TUtf8XmlNode& node, const Markup& markup, int level) {
  switch (markup.type) {
    case xeNormal: return ReadElement(node, level);
    case xeDeclaration:
    case xeStylesheet: return ReadInstruction(node, markup);
    case xeComment: return ReadRawText(node, markup, "Comment");
    case xeCData: return ReadRawText(node, markup, "CData");
    case xeExclam:
    case xeQuestion: return ReadRawText(node, markup, "Special");
    case xeDoctype: return ParseDocType(node, level);
    default: return ReadDtdDeclaration(node);
  }
}

void Parser::ReadElement(TUtf8XmlNode& node, int level) {
  CheckLevel(level);
  std::string_view tag = XmlReadToTerminator(fInput, ">", Quotes::Skip).value_or("");
  const bool hasContent = !tag.ends_with('/');
  if (!hasContent) tag.remove_suffix(1);

  // The name is taken before the attributes are joined at their "=", so that a name that holds one
  // is read back from the tags that are written for it.
  tag = XmlTrimLeft(tag);
  node.fName = XmlFirstToken(tag);
  if (node.fName.empty()) throw EFilerError(kMissingElementName);
  node.fAttributes = XmlSplitAttributes(tag.substr(node.fName.size()));

  DoNodeNew(node);
  if (hasContent && !Aborted()) ReadContent(node, level);
}

void Parser::ReadContent(TUtf8XmlNode& node, int level) {
  std::string_view text = TakeText(node);
  if (TakeCloseTag(node)) {
    if (!text.empty()) node.fValue = StoredText(text);
    return;
  }
  do {
    AddCharData(node, text);
    ReadChild(node, level + 1);
    text = Aborted() ? std::string_view() : TakeText(node);
  } while (!Aborted() && !TakeCloseTag(node));
  FinishMixedContent(node, text);
}

// Up to the "<" of the next tag. One that is followed by a blank and not by "/" is text: "1 < 2".
std::string_view Parser::TakeText(const TUtf8XmlNode& node) {
  const std::string_view rest = fInput.Rest();
  for (size_t less = rest.find('<'); less != npos; less = rest.find('<', less + 1)) {
    const std::string_view next = XmlTrimLeft(rest.substr(less + 1));
    if (next.empty()) {
      fInput.Take(npos);
      FailIn(node, kMissingDataAfterLess);
    }
    if (!IsBlank(rest[less + 1]) || next.front() == '/') return fInput.Take(less);
  }
  fInput.Take(npos);
  FailIn(node, kMissingCloseTag);
}

bool Parser::TakeCloseTag(const TUtf8XmlNode& node) {
  if (!XmlTrimLeft(fInput.Rest().substr(1)).starts_with('/')) return false;
  XmlReadToTerminator(fInput, "/");
  const std::optional<std::string_view> name = XmlReadToTerminator(fInput, ">", Quotes::Skip);
  if (!name) FailIn(node, kMissingGreaterInCloseTag);
  if (!XmlSameText(XmlTrim(*name), node.fName)) FailIn(node, kIncorrectCloseTag);
  return true;
}

void Parser::ReadChild(TUtf8XmlNode& parent, int level) {
  TUtf8XmlNode& child = parent.AppendNewNode(xeNormal);
  ReadNode(child, level);
  if (child.fElementType == xeComment && fDocument && fDocument->DropCommentsOnParse()) {
    parent.NodeDelete(parent.NodeCount() - 1);
  }
}

std::unique_ptr<TUtf8XmlNode> Parser::CharData(const TUtf8XmlNode& owner, std::string_view text) {
  if (platform::Trim(text).empty()) return nullptr;
  std::unique_ptr<TUtf8XmlNode> run = owner.NewNode(xeCharData);
  run->fValue = StoredText(text);
  return run;
}

void Parser::AddCharData(TUtf8XmlNode& parent, std::string_view text) {
  if (auto run = CharData(parent, text)) parent.NodeInsert(parent.NodeCount(), std::move(run));
}

void Parser::FinishMixedContent(TUtf8XmlNode& node, std::string_view lastText) {
  AddCharData(node, lastText);
  // The readable format ends the content with CR LF and indentation, which are not the text's own.
  if (lastText.find('\r') != npos) {
    for (const auto& child : node.fNodes) {
      if (child->fElementType != xeCharData) continue;
      child->fValue.erase(child->fValue.find_last_not_of("\r\n ") + 1);
    }
  }
  if (TUtf8XmlNode* first = node.Nodes(0); first && first->fElementType == xeCharData) {
    node.fValue = std::move(first->fValue);
    node.NodeDelete(0);
  }
}

void Parser::ReadInstruction(TUtf8XmlNode& node, const Markup& markup) {
  const std::string_view text =
      XmlReadToTerminator(fInput, markup.close, Quotes::Skip).value_or("");
  node.fName = markup.start.substr(std::string_view("<?").size());
  if (markup.type == xeStylesheet) node.fValue = brask::UTF8Trim(text);
  node.fAttributes = XmlSplitAttributes(text);
  DoNodeNew(node);
}

void Parser::ReadRawText(TUtf8XmlNode& node, const Markup& markup, std::string_view name) {
  node.fName = name;
  DoNodeNew(node);
  if (!Aborted()) node.fValue = XmlReadToTerminator(fInput, markup.close).value_or("");
}

void Parser::ParseDocType(TUtf8XmlNode& node, int level) {
  CheckLevel(level);
  fInput.SkipCharacter();  // the blank after the keyword
  node.fName = "DTD";
  DoNodeNew(node);
  if (!fDocument || Aborted()) return;

  const std::string_view text = fInput.Take(fInput.Rest().find_first_of(">["));
  if (fInput.AtEnd()) return;
  SetNameAndValue(node, text);
  node.fValue = std::string(XmlTrim(XmlReplaceAll(node.fValue, "\r\n", " ")));
  if (fInput.Take(1) == "[") ReadInternalSubset(node, level + 1);
}

void Parser::ReadInternalSubset(TUtf8XmlNode& node, int level) {
  for (fInput.SkipBlanks(); !fInput.AtEnd() && !Aborted(); fInput.SkipBlanks()) {
    if (fInput.Rest().starts_with(']')) {
      XmlReadToTerminator(fInput, ">");
      return;
    }
    if (fInput.Rest().starts_with('<')) {
      ReadNode(node.AppendNewNode(xeNormal), level);
    } else {
      // Such as the reference to a parameter entity.
      AddCharData(node, XmlTrim(fInput.Take(fInput.Rest().find_first_of("<]"))));
    }
  }
}

void Parser::ReadDtdDeclaration(TUtf8XmlNode& node) {
  fInput.SkipCharacter();  // the blank after the keyword
  SetNameAndValue(node, XmlReadToChar(fInput, '>').value_or(""));
  node.fValue = brask::UTF8Trim(node.fValue);
  DoNodeNew(node);
}

// The first token is the name; the others, a line each, are the value. A quoted name may hold
// blanks, and is kept as it is written, as an element's name is.
void Parser::SetNameAndValue(TUtf8XmlNode& node, std::string_view text) {
  TXmlUTF8StringList tokens = XmlSplitAttributes(text);
  if (tokens.Count() == 0) return;
  node.fName = tokens.Items(0);
  tokens.Delete(0);
  node.fValue = tokens.Text();
}

bool Parser::Aborted() const { return fDocument && fDocument->AbortParsing(); }

void Parser::DoNodeNew(TUtf8XmlNode& node) {
  if (fDocument) fDocument->DoNodeNew(node);
}

void Parser::DoNodeLoaded(TUtf8XmlNode& node) {
  if (!fDocument || Aborted()) return;
  // In converted text, finding the position is work.
  if (fDocument->OnProgress()) fDocument->DoProgress(fInput.Position());
  fDocument->DoNodeLoaded(node);
}

void TUtf8XmlNode::ReadFromStream(platform::Stream& stream) {
  ReadAsInput(stream, fName, [this](Input& input) { Parser(input, fDocument).Replace(*this); });
}

void TUtf8XmlNode::ReadFromString(const TextArg& text) {
  XmlRequireNoZero(text.Text(), fName);
  const std::string copy(text.Text());  // the text may be this node's own
  Input input(copy);
  Parser(input, fDocument).Replace(*this);
}

}  // namespace xml
