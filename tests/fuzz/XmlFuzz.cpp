// Loads any bytes as a document and writes what was read. The only failure allowed is the layer's
// own exception, and what loaded must load again once it is written, in either format, to a tree
// that is written the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Error.h"
#include "xml/XmlTree.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Whether `action` ran without the layer's own exception.
template <typename Action>
bool IgnoringRejection(const Action& action) {
  try {
    action();
    return true;
  } catch (const platform::Exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryStream input(std::string(data, data + size));
  xml::TWideXmlDocument document;
  document.SetDropCommentsOnParse(size % 3 == 0);
  document.SetParserWarnings(size % 5 == 0);
  document.SetXmlFormat(size % 2 == 0 ? xml::xfCompact : xml::xfReadable);

  int64_t reached = 0;
  document.SetOnProgress([&](int64_t position) {
    Require(position >= reached && position <= static_cast<int64_t>(size));
    reached = position;
  });
  const bool loaded = IgnoringRejection([&] { document.LoadFromStream(input); });
  document.SetOnProgress(nullptr);

  // What was read before a rejection stays, and must be writable too.
  document.SetParserWarnings(false);
  platform::MemoryStream output;
  document.WriteToStream(output);
  Require(document.WriteToString() == platform::Utf16(output.Bytes()));

  // What loaded must load again once it is written, to the same tree, which is written the same.
  // An exception here is a finding too.
  if (loaded) {
    xml::TUtf8XmlDocument again;
    again.SetXmlFormat(document.XmlFormat());
    again.ReadFromString(output.Bytes());
    Require(again.WriteToString() == output.Bytes());
    document.SetXmlFormat(xml::xfCompact);
    again.SetXmlFormat(xml::xfCompact);
    Require(again.WriteToString() == document.TUtf8XmlDocument::WriteToString());
  }

  IgnoringRejection([&] { document.ResolveEntityReferences(); });
  return 0;
}
