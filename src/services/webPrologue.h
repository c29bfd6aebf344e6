// The status line and the header block of a response. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace services {

enum class TMimeKind : uint8_t {
  Skip,  // no Content-Type is wanted
  Html,
  PlainText,
  Vrml,
  Gif,
  Png,
  Jpeg,
  Xml,
  Css,
  OctetStream,
  SevenZip,
  Zip,
  Json,
  JavaScript,
  Custom,  // the caller has the text of the type
};

// Goes by the first of a few words that the name contains, so that "text/xml" is PlainText. An
// empty name is Html.
TMimeKind MimeKindFromName(std::u16string_view name);

// Empty for Skip and Custom.
std::u16string_view MimeKindToType(TMimeKind kind);

// With its CR LF. `typeText` counts only for Custom.
std::u16string ContentTypeHeaderLine(TMimeKind kind, std::u16string_view typeText = {});

// Both are UTF-8.
struct HttpPrologue {
  std::string statusLine;  // with its CR LF
  std::string headers;
};

// Adds Content-Type and Server lines unless `headers` hold those words, and Content-Length when
// that is positive, and normalizes the block. Only with `includeStatusLine` is there a status line,
// and the empty line that ends the block.
//
// An empty `serverID` puts "STATUS: " before this and every later status line of the process, and
// drops the Server line. Settings that cannot be read are logged, and the block is made without
// them.
HttpPrologue VelmorHttpPrologue(std::u16string_view serverID, int32_t code,
                                std::string_view description, int64_t contentLength,
                                std::string_view headers, bool includeStatusLine);

// Without a line end.
std::string HttpStatusLine(int32_t code, std::string_view description);

// Sorts the lines, ends each with CR LF, and drops empty ones and all but the longest Content-Type.
std::string NormalizeHeaderLines(std::string_view block);

// Does nothing once a read has succeeded, for whichever server. Logs a missing setting; raises
// EQuorlException when the NetworkInfo key cannot be resolved.
void LoadHttpServerSettings(std::u16string_view serverID);

void FinalizeHttpServerSettings();

}  // namespace services
