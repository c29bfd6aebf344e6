// Turns nodes into text. Internal to the XML layer.
//
// Names, values and attributes are held as they stand in a document, so the writer escapes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Stream.h"
#include "xml/XmlTreeNode.h"

namespace xml {

class Writer {
 public:
  // Without a stream, the text is collected for TakeText.
  explicit Writer(platform::Stream* stream = nullptr) : fStream(stream) {}

  // A stream has the whole node when these return.
  void WriteNode(TUtf8XmlNode& node) { WriteNode(node, node.TreeDepth()); }
  void WriteDocument(const TUtf8XmlDocument& document);

  std::string TakeText() { return std::move(fText); }

 private:
  void WriteNode(TUtf8XmlNode& node, int depth);
  void WriteElement(const TUtf8XmlNode& node, int depth);
  void WriteInternalSubset(const TUtf8XmlNode& node, int depth);
  // These add nothing unless the document is in readable format.
  void LineFeed(const TUtf8XmlNode& node);
  void Indent(const TUtf8XmlNode& node, int depth);
  void Flush();

  platform::Stream* fStream;
  std::string fText;
  bool fLaidOut = true;  // false while the content of an element is mixed
};

// The line feed and the indentation of `node`; empty unless its document is in readable format.
std::string NewLineAt(const TUtf8XmlNode& node);

}  // namespace xml
