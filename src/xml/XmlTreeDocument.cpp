/*
 * Keeps a document as the children of one invisible container node, and loads, edits and writes
 * that list. Each way of loading ends in Parse, which needs BeginParsing to have emptied the list,
 * appends one top-level node at a time and finishes with CheckStructure. The comment, the
 * declaration and the entities are looked up in the list on each call, so a change to the nodes
 * shows at once. Event handlers steer a running load through the abort flag, which Parse tests
 * after each node.
 */
#include "xml/XmlTreeDocument.h"

#include <algorithm>
#include <utility>

#include "Brask/QM_UTF8StringUtils.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "xml/XmlTreeMessages.h"
#include "xml/XmlTreeParser.h"
#include "xml/XmlTreeWriter.h"

namespace xml {
namespace {

using platform::EFilerError;

constexpr std::string_view kVersion = "version";
constexpr std::string_view kEncoding = "encoding";
constexpr std::string_view kUtf8 = "UTF-8";

// As a new declaration holds them.
constexpr std::string_view kVersionPair = R"(version="1.0")";
constexpr std::string_view kEncodingPair = R"(encoding="UTF-8")";

bool IsUtf8Declaration(const TUtf8XmlNode& node) {
  return node.ElementType() == xeDeclaration &&
         (!node.HasAttribute(kEncoding) || XmlSameText(node.AttributeByName(kEncoding), kUtf8));
}

// The children of one type.
struct Census {
  int count = 0;
  // Stays -1 when there is no such node, so that the order checks in CheckStructure pass for a
  // type that is absent.
  int lastIndex = -1;
};

Census CensusOf(const TUtf8XmlNode& parent, TXmlElementType type) {
  Census census;
  for (int i = 0; i < parent.NodeCount(); ++i) {
    if (parent.Nodes(i)->ElementType() == type) census = {census.count + 1, i};
  }
  return census;
}

}  // namespace

TUtf8XmlDocument::TUtf8XmlDocument(const TextArg& rootName)
    : TUtf8XmlDocument(std::make_unique<TUtf8XmlNode>(nullptr), rootName) {}

TUtf8XmlDocument::TUtf8XmlDocument(std::unique_ptr<TUtf8XmlNode> container, const TextArg& rootName)
    : fRootNodes(std::move(container)) {
  fRootNodes->SetDocument(this);
  Clear();
  // Root() is not null here, because Clear has just appended an element.
  Root()->SetName(rootName);
}

void TUtf8XmlDocument::Assign(const TUtf8XmlDocument& source) {
  DocumentSettings settings = source.fSettings;
  // The two float settings of this document are put into the copy first, so that replacing
  // fSettings as a whole does not lose them.
  settings.floatAllowScientific = fSettings.floatAllowScientific;
  settings.floatSignificantDigits = fSettings.floatSignificantDigits;
  fSettings = std::move(settings);
  fParserWarnings = source.fParserWarnings;
  Assign(*source.fRootNodes);
}

void TUtf8XmlDocument::Assign(const TUtf8XmlNode& source) { fRootNodes->Assign(source); }

void TUtf8XmlDocument::Clear() {
  SetDefaults();
  fRootNodes->Clear();
  TUtf8XmlNode& declaration = fRootNodes->AppendNewNode(xeDeclaration);
  declaration.SetName("xml");
  declaration.fAttributes.Add(std::string(kVersionPair));
  declaration.fAttributes.Add(std::string(kEncodingPair));
  fRootNodes->AppendNewNode(xeNormal);
}

// The handlers for progress, comparison and Unicode loss stay, and so does fParserWarnings, which
// is not part of fSettings.
void TUtf8XmlDocument::SetDefaults() {
  fSettings = {};
  fOnNodeNew = nullptr;
  fOnNodeLoaded = nullptr;
}

void TUtf8XmlDocument::SetIndentString(const TextArg& value) {
  XmlRequireNoZero(value.Text(), fRootNodes->Name());
  fSettings.indentString = value.Text();
}

bool TUtf8XmlDocument::IsEmpty() const { return !Root() || Root()->IsClear(); }

TUtf8XmlNode& TUtf8XmlDocument::FindOrInsert(TXmlElementType type) {
  if (TUtf8XmlNode* node = fRootNodes->NodeByElementType(type)) return *node;
  // Index 1 when there is a node, else 0. With a declaration and a root, a new comment gets index
  // 1 and the root moves to 2.
  const int afterDeclaration = std::min(1, fRootNodes->NodeCount());
  return fRootNodes->InsertNewNode(afterDeclaration, type);
}

TUtf8XmlNode* TUtf8XmlDocument::StyleSheetNode() { return &FindOrInsert(xeStylesheet); }

std::string TUtf8XmlDocument::CommentString() const {
  const TUtf8XmlNode* comment = fRootNodes->NodeByElementType(xeComment);
  return comment ? comment->ValueAsString() : "";
}

void TUtf8XmlDocument::SetCommentString(const TextArg& value) {
  const TUtf8XmlNode* comment = fRootNodes->NodeByElementType(xeComment);
  // An empty text adds no comment, but it does empty one that exists; the node itself stays.
  if (value.Text().empty() && !comment) return;
  XmlRequireNoZero(value.Text(), comment ? comment->Name() : "");  // before a comment is added
  FindOrInsert(xeComment).SetValueAsString(value);
}

TUtf8XmlNode* TUtf8XmlDocument::Declaration() const {
  TUtf8XmlNode* first = fRootNodes->Nodes(0);
  // Only the first node counts; a declaration further down is not found here.
  return first && first->ElementType() == xeDeclaration ? first : nullptr;
}

std::string TUtf8XmlDocument::DeclarationAttribute(std::string_view name) const {
  return Declaration() ? Declaration()->AttributeByName(name) : "";
}

void TUtf8XmlDocument::SetDeclarationAttribute(std::string_view name, std::string_view value) {
  // Without a declaration the present value reads as empty, so setting an empty value ends here
  // and adds no node.
  if (value == DeclarationAttribute(name)) return;
  XmlRequireNoZero(value, Declaration() ? Declaration()->Name() : "");  // before one is added
  // It has to go to index 0, the one place where Declaration() looks; the next line relies on
  // finding it there.
  if (!Declaration()) fRootNodes->InsertNewNode(0, xeDeclaration);
  Declaration()->SetAttributeByName(name, value);
}

std::string TUtf8XmlDocument::EncodingString() const { return DeclarationAttribute(kEncoding); }

void TUtf8XmlDocument::SetEncodingString(const TextArg& value) {
  SetDeclarationAttribute(kEncoding, value.Text());
}

bool TUtf8XmlDocument::DeclaresUtf8() const {
  return Declaration() && IsUtf8Declaration(*Declaration());
}

std::string TUtf8XmlDocument::VersionString() const { return DeclarationAttribute(kVersion); }

void TUtf8XmlDocument::SetVersionString(const TextArg& value) {
  SetDeclarationAttribute(kVersion, value.Text());
}

namespace {

// Calls `visit` with each entity declaration of the DOCTYPE, in document order, until it gives
// true.
template <typename Visit>
void ForEachEntity(const TUtf8XmlNode& topLevel, const Visit& visit) {
  for (int i = 0; i < topLevel.NodeCount(); ++i) {
    const TUtf8XmlNode& doctype = *topLevel.Nodes(i);
    if (doctype.ElementType() != xeDoctype) continue;
    for (int j = 0; j < doctype.NodeCount(); ++j) {
      const TUtf8XmlNode& entity = *doctype.Nodes(j);
      // Leaves both loops, so that a hit in one DOCTYPE also ends the search in those after it.
      if (entity.ElementType() == xeEntity && visit(entity)) return;
    }
  }
}

}  // namespace

std::string TUtf8XmlDocument::ReplacementText(const TUtf8XmlNode& entity) {
  return std::string(XmlUnquote(XmlTrim(entity.ValueDirect())));
}

std::string TUtf8XmlDocument::EntityByName(const TextArg& name) const {
  std::string text;
  ForEachEntity(*fRootNodes, [&](const TUtf8XmlNode& entity) {
    if (entity.Name() != name.Text()) return false;
    text = ReplacementText(entity);
    return true;
  });
  return text;
}

std::unordered_map<std::string, std::string> TUtf8XmlDocument::Entities() const {
  std::unordered_map<std::string, std::string> entities;
  ForEachEntity(*fRootNodes, [&](const TUtf8XmlNode& entity) {
    // try_emplace keeps the entry that is there: if a name is declared as "1" and later as "2",
    // the map holds "1". Giving false makes the walk go on to the last declaration.
    entities.try_emplace(entity.Name(), ReplacementText(entity));
    return false;
  });
  return entities;
}

void TUtf8XmlDocument::ResolveEntityReferences() {
  if (Root()) Root()->ResolveEntityReferences();
}

void TUtf8XmlDocument::LoadFromStream(platform::Stream& stream) {
  BeginParsing();
  stream.SetPosition(0);
  const std::string bytes = stream.ReadToEnd();
  const auto [encoding, markLength] = DetectEncoding(bytes);
  // The input starts behind the mark and is told its length, which is 3 for the mark of UTF-8.
  Input input(std::string_view(bytes).substr(markLength), encoding,
              static_cast<int64_t>(markLength));
  Parse(input, DeclaredEncoding::Heeded);
  // Asked for only after parsing, since a declaration may have switched the input to UTF-8. When
  // Parse throws, the setting keeps its former value.
  SetExternalEncoding(input.Encoding());
}

void TUtf8XmlDocument::LoadFromFile(std::u16string_view fileName) {
  platform::FileStream file(fileName, platform::FileMode::Read, platform::FileShare::Read);
  LoadFromStream(file);
}

void TUtf8XmlDocument::ParseStream(platform::Stream& stream) {
  ReadAsInput(stream, fRootNodes->Name(), [this](Input& input) {
    // Called inside the callback, so the old nodes stay until ReadAsInput has an input to hand
    // over.
    BeginParsing();
    Parse(input, DeclaredEncoding::Ignored);
  });
}

void TUtf8XmlDocument::ReadFromString(const TextArg& text) {
  XmlRequireNoZero(text.Text(), fRootNodes->Name());
  const std::string copy(text.Text());  // the text may be a node's, and the nodes go first
  Input input(copy);
  BeginParsing();
  Parse(input, DeclaredEncoding::Ignored);
}

void TUtf8XmlDocument::ReadFromUTF8String(std::string_view text) {
  constexpr int32_t kCharactersSearched = 80;
  constexpr std::string_view kBareDeclaration = R"(<?xml version="1.0"?>)";

  std::string completed(text);
  const size_t bare = text.find(kBareDeclaration);
  if (bare != std::string_view::npos &&
      XmlPos(kEncodingPair, brask::UTF8Copy(text, 1, kCharactersSearched)) == 0) {
    // The last question mark of the bare declaration is at offset 19, so the pair lands right
    // behind the closing quote of the version; the first one, at offset 1, would be the wrong
    // place. The leading blank separates the two attributes.
    completed.insert(bare + kBareDeclaration.rfind('?'), " " + std::string(kEncodingPair));
  }
  ReadFromString(completed);
}

void TUtf8XmlDocument::BeginParsing() {
  // Cleared first, so that an abort of an earlier load does not end this one, while an abort that
  // the progress handler sets at position 0 still counts.
  fAbortParsing = false;
  fRootNodes->Clear();
  DoProgress(0);
}

void TUtf8XmlDocument::Parse(Input& input, DeclaredEncoding declaredEncoding) {
  for (Parser parser(input, this); parser.SkipToNode();) {
    // Appended before it is read, so that a node in which reading fails stays in the tree with
    // what it has got.
    TUtf8XmlNode& node = fRootNodes->AppendNewNode(xeNormal);
    parser.ReadNode(node, 1);
    // An abort skips the final progress call and the structure check, so a document without a root
    // raises nothing then.
    if (fAbortParsing) return;
    if (declaredEncoding == DeclaredEncoding::Heeded && IsUtf8Declaration(node)) {
      // Must happen before the next node is read: a UTF-8 "é" is the two bytes C3 A9, which a
      // single-byte code page would give as two characters.
      input.SwitchToUtf8();
    }
    // The node was appended last, hence the index. Once deleted, it does not count in
    // CheckStructure.
    if (node.IsClear()) fRootNodes->NodeDelete(fRootNodes->NodeCount() - 1);
  }
  if (fAbortParsing) return;
  DoProgress(input.Size());
  CheckStructure();
}

void TUtf8XmlDocument::CheckStructure() const {
  // A root is required even without parser warnings; the checks further down run only with them.
  if (!Root()) throw EFilerError(kNoRootElement);
  if (!fParserWarnings) return;

  const Census elements = CensusOf(*fRootNodes, xeNormal);
  const Census declarations = CensusOf(*fRootNodes, xeDeclaration);
  const Census doctypes = CensusOf(*fRootNodes, xeDoctype);
  if (elements.count > 1) throw EFilerError(kSeveralRoots);
  if (declarations.count > 1) throw EFilerError(kSeveralDeclarations);
  if (declarations.lastIndex > 0) throw EFilerError(kDeclarationNotFirst);
  if (doctypes.count > 1) throw EFilerError(kSeveralDoctypes);
  // The counts are known to be at most 1 by now, so each lastIndex is the index of the only node.
  // A DOCTYPE at 2 with the root at 1 is refused; without a DOCTYPE, -1 passes.
  if (doctypes.lastIndex > elements.lastIndex) throw EFilerError(kDoctypeAfterRoot);
  if (fRootNodes->NodeByElementType(xeCData)) throw EFilerError(kCDataInRoot);
}

void TUtf8XmlDocument::WriteToStream(platform::Stream& stream) const {
  Writer(&stream).WriteDocument(*this);
}

std::string TUtf8XmlDocument::WriteToString() const {
  Writer writer;
  writer.WriteDocument(*this);
  return writer.TakeText();
}

void TUtf8XmlDocument::SaveToFile(std::u16string_view fileName) {
  // The whole text is built before the file is opened, so an error while writing the nodes leaves
  // an existing file as it was.
  SaveUtf8File(fileName, WriteToString());
}

void TUtf8XmlDocument::DoNodeNew(TUtf8XmlNode& node) const {
  // Calling an empty std::function throws std::bad_function_call, hence the test here and in the
  // methods below.
  if (fOnNodeNew) fOnNodeNew(node);
}

void TUtf8XmlDocument::DoNodeLoaded(TUtf8XmlNode& node) const {
  if (fOnNodeLoaded) fOnNodeLoaded(node);
}

void TUtf8XmlDocument::DoProgress(int64_t position) const {
  if (fOnProgress) fOnProgress(position);
}

void TUtf8XmlDocument::DoUnicodeLoss() const {
  if (fOnUnicodeLoss) fOnUnicodeLoss();
}

}  // namespace xml
