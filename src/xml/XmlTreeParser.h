// Turns text into nodes. Internal to the XML layer.
//
// It is forgiving, and stored configuration files rely on that: it does not check names, takes any
// text between tags, and accepts a close tag in any letter case. Values stay escaped.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "xml/XmlTreeInput.h"
#include "xml/XmlTreeMarkup.h"
#include "xml/XmlTreeNode.h"

namespace xml {

class Parser {
 public:
  // The document, which gets the events, may be null.
  Parser(Input& input, TUtf8XmlDocument* document) : fInput(input), fDocument(document) {}

  // Reads one node into a clear one. `level` is 1 for a top-level node.
  void ReadNode(TUtf8XmlNode& node, int level);
  // Clears a node of a tree and reads it anew, unless parsing is aborted.
  void Replace(TUtf8XmlNode& node);

  // Drops any text before the next "<". False at the end of the input, and when parsing is aborted.
  bool SkipToNode();
  // Reads the rest of the input as the content of an element: each run of text that is not only
  // blanks, and each node. They are of the class of `owner`, and have no parent.
  std::vector<std::unique_ptr<TUtf8XmlNode>> ReadFragment(const TUtf8XmlNode& owner, int level);

 private:
  void ReadBody(TUtf8XmlNode& node, const Markup& markup, int level);

  void ReadElement(TUtf8XmlNode& node, int level);
  void ReadContent(TUtf8XmlNode& node, int level);
  std::string_view TakeText(const TUtf8XmlNode& node);
  bool TakeCloseTag(const TUtf8XmlNode& node);
  void ReadChild(TUtf8XmlNode& parent, int level);
  // Null for a run of blanks.
  static std::unique_ptr<TUtf8XmlNode> CharData(const TUtf8XmlNode& owner, std::string_view text);
  static void AddCharData(TUtf8XmlNode& parent, std::string_view text);
  static void FinishMixedContent(TUtf8XmlNode& node, std::string_view lastText);

  void ReadInstruction(TUtf8XmlNode& node, const Markup& markup);
  void ReadRawText(TUtf8XmlNode& node, const Markup& markup, std::string_view name);
  void ParseDocType(TUtf8XmlNode& node, int level);
  void ReadInternalSubset(TUtf8XmlNode& node, int level);
  void ReadDtdDeclaration(TUtf8XmlNode& node);
  static void SetNameAndValue(TUtf8XmlNode& node, std::string_view text);

  bool Aborted() const;
  void DoNodeNew(TUtf8XmlNode& node);
  void DoNodeLoaded(TUtf8XmlNode& node);

  Input& fInput;
  TUtf8XmlDocument* fDocument;
};

// The level at which the parser would read `node`.
int LevelOf(const TUtf8XmlNode& node);

}  // namespace xml
