// An XML document: its top-level nodes, and the settings that parser, writer and nodes consult.
// One thread at a time uses a document; the event handlers run on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/Stream.h"
#include "xml/XmlTreeEncoding.h"
#include "xml/XmlTreeNode.h"

namespace xml {

class Input;

enum class TXmlFormatType : uint8_t { xfReadable, xfCompact };
using enum TXmlFormatType;

// A handler may change the node, but must not delete it or a node above it.
using TXmlNodeEvent = std::function<void(TUtf8XmlNode&)>;
// Gets the position in the stream, in the stream's own bytes.
using TXmlProgressEvent = std::function<void(int64_t)>;

// As they are in a new document.
struct DocumentSettings {
  TBinaryEncodingType binaryEncoding = xbeBase64;
  bool dropCommentsOnParse = false;               // those inside an element
  TStringEncodingType externalEncoding = seUTF8;  // of the stream loaded last
  bool floatAllowScientific = true;
  int floatSignificantDigits = 6;
  std::string indentString = "  ";
  bool useFullNodes = false;  // <a></a> in place of <a/>
  bool useLocalBias = false;
  bool writeOnDefault = true;
  TXmlFormatType xmlFormat = xfCompact;
};

class TUtf8XmlDocument {
 public:
  // Holds a declaration and an empty root element.
  TUtf8XmlDocument() : TUtf8XmlDocument("") {}
  explicit TUtf8XmlDocument(const TextArg& rootName);
  TUtf8XmlDocument(const TUtf8XmlDocument&) = delete;
  TUtf8XmlDocument& operator=(const TUtf8XmlDocument&) = delete;
  virtual ~TUtf8XmlDocument() = default;

  // Copies the nodes and the settings, but not those for floats, nor the handlers.
  void Assign(const TUtf8XmlDocument& source);
  // The node's children become the top-level nodes.
  void Assign(const TUtf8XmlNode& source);
  template <typename Source>
  void CopyFrom(const Source* source) {
    if (source) Assign(*source);
  }

  // Back to the default settings, a declaration and a root element without a name.
  void Clear();
  // Also drops OnNodeNew and OnNodeLoaded.
  void SetDefaults();
  bool IsEmpty() const;

  // Content

  // The first top-level element, or null.
  TUtf8XmlNode* Root() const { return fRootNodes->NodeByElementType(xeNormal); }
  // The invisible parent of the top-level nodes; never null.
  TUtf8XmlNode* RootNodeList() const { return fRootNodes.get(); }
  // Adds the node when there is none.
  TUtf8XmlNode* StyleSheetNode();

  // The first top-level comment, and two attributes of the declaration. A setter adds the node when
  // it is needed.
  std::string CommentString() const;
  void SetCommentString(const TextArg& value);
  std::string EncodingString() const;
  void SetEncodingString(const TextArg& value);
  std::string VersionString() const;
  void SetVersionString(const TextArg& value);
  // Whether the declaration has the text read as UTF-8 even without a byte-order mark.
  bool DeclaresUtf8() const;

  // The replacement text of an entity of the DOCTYPE, or an empty text. Letter case counts.
  std::string EntityByName(const TextArg& name) const;
  // The replacement texts of all entities of the DOCTYPE, by name; where a name is declared twice,
  // the first declaration counts, as for EntityByName.
  std::unordered_map<std::string, std::string> Entities() const;
  // What a declaration of the DOCTYPE gives its entity: its value without the blanks and the quotes
  // around it.
  static std::string ReplacementText(const TUtf8XmlNode& entity);
  void ResolveEntityReferences();

  // Loading replaces the nodes and keeps the settings. It raises EFilerError for malformed text and
  // EStreamError for an encoding that cannot be read; the nodes read until then stay. In a stream
  // that is read through a codec a zero character ends the text; UTF-8 that holds one, which no
  // node could keep, is refused as the setters of a node refuse it, before anything changes.

  // Reads from the beginning of the stream, in the encoding that its first bytes show. A
  // declaration that names UTF-8, or no encoding, turns ANSI into UTF-8.
  void LoadFromStream(platform::Stream& stream);
  // Meanwhile others may read the file, but not write it.
  virtual void LoadFromFile(std::u16string_view fileName);
  // Reads UTF-8 from the position of the stream, whatever the declaration says.
  void ParseStream(platform::Stream& stream);
  void ReadFromString(const TextArg& text);
  // Also completes a declaration that has only the version 1.0 with the encoding UTF-8.
  void ReadFromUTF8String(std::string_view text);

  // Writing gives UTF-8, whatever the declaration says.

  void WriteToStream(platform::Stream& stream) const;
  std::string WriteToString() const;
  // With a byte-order mark.
  virtual void SaveToFile(std::u16string_view fileName);
  // What follows each top-level node.
  std::string_view LineBreak() const { return XmlFormat() == xfReadable ? "\r\n" : "\n"; }
  static constexpr bool Utf8Encoded() { return true; }

  // Settings

  const DocumentSettings& Settings() const { return fSettings; }
  TBinaryEncodingType BinaryEncoding() const { return fSettings.binaryEncoding; }
  void SetBinaryEncoding(TBinaryEncodingType value) { fSettings.binaryEncoding = value; }
  bool DropCommentsOnParse() const { return fSettings.dropCommentsOnParse; }
  void SetDropCommentsOnParse(bool value) { fSettings.dropCommentsOnParse = value; }
  TStringEncodingType ExternalEncoding() const { return fSettings.externalEncoding; }
  void SetExternalEncoding(TStringEncodingType value) { fSettings.externalEncoding = value; }
  bool FloatAllowScientific() const { return fSettings.floatAllowScientific; }
  void SetFloatAllowScientific(bool value) { fSettings.floatAllowScientific = value; }
  int FloatSignificantDigits() const { return fSettings.floatSignificantDigits; }
  void SetFloatSignificantDigits(int value) { fSettings.floatSignificantDigits = value; }
  bool UseFullNodes() const { return fSettings.useFullNodes; }
  void SetUseFullNodes(bool value) { fSettings.useFullNodes = value; }
  bool UseLocalBias() const { return fSettings.useLocalBias; }
  void SetUseLocalBias(bool value) { fSettings.useLocalBias = value; }
  bool WriteOnDefault() const { return fSettings.writeOnDefault; }
  void SetWriteOnDefault(bool value) { fSettings.writeOnDefault = value; }
  TXmlFormatType XmlFormat() const { return fSettings.xmlFormat; }
  void SetXmlFormat(TXmlFormatType value) { fSettings.xmlFormat = value; }
  const std::string& IndentString() const { return fSettings.indentString; }
  // Raises for a zero character, as the setters of a node do.
  void SetIndentString(const TextArg& value);

  // Makes loading check the order and number of the top-level nodes, and writing ask for a root.
  bool ParserWarnings() const { return fParserWarnings; }
  void SetParserWarnings(bool value) { fParserWarnings = value; }
  // Set by a handler, it ends the loading without an error.
  bool AbortParsing() const { return fAbortParsing; }
  void SetAbortParsing(bool value) { fAbortParsing = value; }

  // Events

  // The parser has named a node.
  const TXmlNodeEvent& OnNodeNew() const { return fOnNodeNew; }
  void SetOnNodeNew(TXmlNodeEvent handler) { fOnNodeNew = std::move(handler); }
  // The parser is done with a node, or has failed in it.
  const TXmlNodeEvent& OnNodeLoaded() const { return fOnNodeLoaded; }
  void SetOnNodeLoaded(TXmlNodeEvent handler) { fOnNodeLoaded = std::move(handler); }
  // At the start, after each node and at the end, in loading and in writing.
  const TXmlProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TXmlProgressEvent handler) { fOnProgress = std::move(handler); }
  const TXmlNodeCompareFunction& OnNodeCompare() const { return fOnNodeCompare; }
  void SetOnNodeCompare(TXmlNodeCompareFunction handler) { fOnNodeCompare = std::move(handler); }
  const TUnicodeLossEvent& OnUnicodeLoss() const { return fOnUnicodeLoss; }
  void SetOnUnicodeLoss(TUnicodeLossEvent handler) { fOnUnicodeLoss = std::move(handler); }

  // Each calls its handler, if there is one.
  void DoNodeNew(TUtf8XmlNode& node) const;
  void DoNodeLoaded(TUtf8XmlNode& node) const;
  void DoProgress(int64_t position) const;
  void DoUnicodeLoss() const;

 protected:
  // Every node of the document will be of the class of `container`.
  TUtf8XmlDocument(std::unique_ptr<TUtf8XmlNode> container, const TextArg& rootName);

 private:
  enum class DeclaredEncoding { Heeded, Ignored };

  TUtf8XmlNode& FindOrInsert(TXmlElementType type);
  TUtf8XmlNode* Declaration() const;
  std::string DeclarationAttribute(std::string_view name) const;
  void SetDeclarationAttribute(std::string_view name, std::string_view value);
  void BeginParsing();
  void Parse(Input& input, DeclaredEncoding declaredEncoding);
  void CheckStructure() const;

  std::unique_ptr<TUtf8XmlNode> fRootNodes;
  DocumentSettings fSettings;
  bool fParserWarnings = false;
  bool fAbortParsing = false;
  TXmlNodeEvent fOnNodeNew;
  TXmlNodeEvent fOnNodeLoaded;
  TXmlProgressEvent fOnProgress;
  TXmlNodeCompareFunction fOnNodeCompare;
  TUnicodeLossEvent fOnUnicodeLoss;
};

}  // namespace xml
