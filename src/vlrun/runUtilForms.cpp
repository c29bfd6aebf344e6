#include "vlrun/runUtilForms.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucMetaChars.h"
#include "Brask/ucPos.h"
#include "Brask/ucURLEncode.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMapSysMsg.h"
#include "vlrun/runUtil.h"
#include "vlrun/runUtilLines.h"
#include "vlrun/runUtilMultiPart.h"
#include "vlrun/runUtilMultiPartReader.h"
#include "vlrun/runUtilText.h"

namespace vlrun {
namespace {

using platform::Concat;
using platform::kCrLf;

constexpr std::u16string_view kFormLiteral = u"[Form Literal]\r\n";
constexpr std::u16string_view kJsonType = u"application/json";
constexpr std::u16string_view kSender = u"TVelmorRunnerISAPI";
constexpr std::u16string_view kMethodName = u"isapiIntf ExpandVars";

// How far ExpandVars has come, for its error log.
enum class Step { Begun = 1, Decoding = 10, Decoded = 11 };

bool IsXml(std::u16string_view contentType) { return brask::PosCI(u"text/xml", contentType) > 0; }

// The same JSON text, from `start` on, with "\u003C" and "\u003E" written as the brackets that
// they stand for.
void UnescapeJsonBrackets(std::u16string& json, size_t start) {
  constexpr std::u16string_view kOpening = uR"(\u003C)";
  constexpr std::u16string_view kClosing = uR"(\u003E)";
  size_t size = start;
  for (size_t at = start; at < json.size(); ++at) {
    if (json[at] == u'\\') {
      const std::u16string_view escape = std::u16string_view(json).substr(at, kOpening.size());
      if (const bool opens = brask::SameText(escape, kOpening);
          opens || brask::SameText(escape, kClosing)) {
        json[size++] = opens ? u'<' : u'>';
        at += escape.size() - 1;
        continue;
      }
      json[size++] = json[at++];
    }
    json[size++] = json[at];
  }
  json.resize(size);
}

// A large body is decoded a piece at a time, so that its text is not held in several forms at once.
constexpr size_t kDecodedPieceLength = 65536;

// Whether a piece of `ansi` may end before `at`, a byte that no escape takes. The byte before must
// be ASCII, which ends a character in every code page. An escape may have begun a character of
// UTF-8, which the next piece must not go on with: no character of the code page does, but an
// escape of 80 to BF might.
bool MayEndBefore(std::string_view ansi, size_t at) {
  constexpr std::string_view kContinuingDigits = "89ABab";
  if (static_cast<unsigned char>(ansi[at - 1]) >= 0x80) return false;
  return ansi[at] != '%' || at + 1 == ansi.size() ||
         kContinuingDigits.find(ansi[at + 1]) == std::string_view::npos;
}

// The length of the first piece of `ansi` that is at least `least` bytes long, but not empty, and
// decodes on its own as it does within the whole.
size_t DecodablePieceLength(std::string_view ansi, size_t least) {
  int taken = 0;  // of the two bytes that an escape takes, those still to come
  for (size_t at = 0; at < ansi.size(); ++at) {
    const auto byte = static_cast<unsigned char>(ansi[at]);
    if (taken > 0) {
      // An escape takes bytes of the text's UTF-8, where any other character has two or more.
      taken = byte < 0x80 ? taken - 1 : 0;
      continue;
    }
    if (at > 0 && at >= least && MayEndBefore(ansi, at)) return at;
    if (byte == '%') taken = 2;
  }
  return ansi.size();
}

// Calls `visit` with pieces of the text that the bytes `ansi` of the ANSI code page give when
// they are decoded and URL-decoded. Each piece is the visitor's to change.
template <typename Visit>
void ForEachDecodedPiece(std::string_view ansi, Visit visit) {
  while (!ansi.empty()) {
    const size_t length = DecodablePieceLength(ansi, kDecodedPieceLength);
    std::u16string piece = brask::UrlDecode(platform::AnsiToUtf16(ansi.substr(0, length)));
    visit(piece);
    ansi.remove_prefix(length);
  }
}

// The same for UTF-8, without URL-decoding; a piece ends before a byte that cannot go on with a
// character, and so begins one or is no part of one.
template <typename Visit>
void ForEachUtf16Piece(std::string_view utf8, Visit visit) {
  constexpr auto kContinuing = [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
  };
  while (!utf8.empty()) {
    size_t length = std::min(utf8.size(), kDecodedPieceLength);
    while (length < utf8.size() && kContinuing(utf8[length])) ++length;
    visit(platform::Utf16(utf8.substr(0, length)));
    utf8.remove_prefix(length);
  }
}

// Growing step by step would copy a large text several times. The room that is left over takes
// the request's other sections, and the start of the request file.
void ReserveForBody(std::u16string& text, size_t bodyLength) {
  text.reserve(kFormLiteral.size() + bodyLength + bodyLength / 4);
}

// Builds the [Form Literal] section of any body but an XML one.
class LiteralSection {
 public:
  explicit LiteralSection(std::u16string_view runnerID)
      : fValidate(RequestValidationCached(runnerID)) {}

  void Reserve(size_t bodyLength) { ReserveForBody(fText, bodyLength); }

  void AddLine(std::u16string_view line) { AppendLine(fText, line); }

  // A field in UTF-8. Zero-width spaces go first, or one could hide a "[" from the line's rules.
  void AddField(std::string_view field) {
    const size_t start = fText.size();
    ForEachUtf16Piece(field, [&](std::u16string piece) {
      if (fValidate) brask::RemoveZeroWidthSpaces(piece);
      AppendToLine(fText, piece);
    });
    EndLine(fText, start);
  }

  // A URL-encoded field, as the ANSI code page has it; or the whole of a body that is no form,
  // which keeps its zero-width spaces.
  void AddEncodedField(std::string_view ansi) { AddEncoded(ansi, fValidate); }
  void AddEncodedText(std::string_view ansi) { AddEncoded(ansi, false); }

  // JSON text in UTF-8. An escaped bracket would pass the validation, and be a bracket again to
  // the application.
  void AddJson(std::string_view json) {
    const size_t start = fText.size();
    fText += u"jsondata=";
    ForEachUtf16Piece(json, [&](std::u16string_view piece) { AppendToLine(fText, piece); });
    if (fValidate) UnescapeJsonBrackets(fText, start);
    EndLine(fText, start);
  }

  std::u16string Finish() && {
    if (fValidate) brask::ReplaceTagBrackets(fText, brask::kSafeLT, brask::kSafeGT);
    // No empty line follows the header.
    if (fText.compare(kFormLiteral.size(), kCrLf.size(), kCrLf) == 0) {
      fText.erase(kFormLiteral.size(), kCrLf.size());
    }
    return std::move(fText);
  }

 private:
  void AddEncoded(std::string_view ansi, bool removeZeroWidthSpaces) {
    const size_t start = fText.size();
    ForEachDecodedPiece(ansi, [&](std::u16string& piece) {
      if (removeZeroWidthSpaces) brask::RemoveZeroWidthSpaces(piece);
      AppendToLine(fText, piece);
    });
    EndLine(fText, start);
  }

  bool fValidate;
  std::u16string fText{kFormLiteral};
};

// Splits the text of an XML body into lines at CR LF, LF and CR, but joins the two lines around
// its first CR LF. The text comes in pieces, and a CR may end one.
class XmlLines {
 public:
  explicit XmlLines(std::u16string& text) : fText(text), fLineStart(text.size()) {}

  void Add(std::u16string_view piece) {
    size_t runStart = 0;
    for (size_t at = 0; at < piece.size(); ++at) {
      const char16_t c = piece[at];
      if (c != u'\r' && c != u'\n') continue;
      AppendRun(piece.substr(runStart, at - runStart));
      runStart = at + 1;
      if (c == u'\r') {
        ++fReturns;
      } else if (fReturns == 0) {
        EndLine();
      } else if (!fJoined) {
        fJoined = true;
        --fReturns;
      } else {
        EndLines(fReturns);
      }
    }
    AppendRun(piece.substr(runStart));
  }

  void Finish() {
    EndLines(fReturns);
    EndLine();
  }

 private:
  // What comes after a run of CRs begins a new line for each of them.
  void AppendRun(std::u16string_view run) {
    if (run.empty()) return;
    EndLines(fReturns);
    fText += run;
  }

  void EndLines(size_t count) {
    for (; count > 0; --count) EndLine();
    fReturns = 0;
  }

  void EndLine() {
    vlrun::EndLine(fText, fLineStart);
    fLineStart = fText.size();
  }

  std::u16string& fText;
  size_t fLineStart;
  size_t fReturns = 0;  // CRs that have come since the last line ended
  bool fJoined = false;
};

std::u16string XmlText(std::string_view body) {
  std::u16string text(kFormLiteral);
  ReserveForBody(text, body.size());
  XmlLines lines(text);
  lines.Add(u"xmldata=");
  ForEachDecodedPiece(body, [&](std::u16string_view piece) { lines.Add(piece); });
  lines.Finish();
  return text;
}

// The JSON text on one line, or an object that tells why it is no JSON. Each form of the text is
// given up as soon as the next one is made.
std::string JsonOnOneLine(std::u16string json) {
  try {
    const std::string utf8 = platform::Utf8(std::exchange(json, {}));
    return platform::CompactJson(utf8);
  } catch (const platform::EConvertError& error) {
    brask::LogMethodException(kSender, kMethodName, error);
    return platform::Utf8(
        Concat(u"{\"exception\":\"", platform::EscapeJson(platform::MessageOf(error)), u"\"}"));
  }
}

// A JSON object, URL-encoded fields, or any other text. The body's bytes go as soon as the text
// no longer needs them.
std::u16string PlainText(RequestBody& body, const FormRequest& request) {
  const std::string_view bytes = body.Whole();
  LiteralSection section(request.runnerID);
  section.Reserve(bytes.size());
  if (brask::PosCI(kJsonType, request.contentType) > 0 && bytes.starts_with('{')) {
    if (std::u16string text = platform::AnsiToUtf16(bytes); text.ends_with(u'}')) {
      body.ReleaseWhole();
      section.AddJson(JsonOnOneLine(std::move(text)));
      return std::move(section).Finish();
    }
  }
  if (bytes.find('&') != bytes.npos) {
    ForEachPiece(bytes, "&", [&](std::string_view field) { section.AddEncodedField(field); });
    section.AddLine({});
  } else {
    section.AddEncodedText(bytes);
  }
  body.ReleaseWhole();
  return std::move(section).Finish();
}

// Each field goes as soon as the section has it.
std::u16string MultiPartText(std::vector<std::string> fields, std::u16string_view runnerID) {
  size_t length = 0;
  for (const std::string& field : fields) length += field.size() + kCrLf.size();
  LiteralSection section(runnerID);
  section.Reserve(length);
  for (std::string& field : fields) section.AddField(std::exchange(field, {}));
  section.AddLine({});
  return std::move(section).Finish();
}

std::u16string FileSection(const std::vector<std::u16string>& entries) {
  if (entries.empty()) return {};
  std::u16string text = u"[Form File]\r\n";
  for (const std::u16string& entry : entries) AppendLine(text, entry);
  return text;
}

}  // namespace

bool IsMultiPart(std::u16string_view contentType) {
  return !IsXml(contentType) && !BoundaryOf(contentType).empty();
}

Form ExpandVars(RequestBody& body, const FormRequest& request) {
  Form form;
  if (body.ContentLength() == 0 && !body.NextComesFromClient() && !body.CutShort()) return form;

  std::u16string fileSection;
  Step step = Step::Begun;
  try {
    if (IsMultiPart(request.contentType)) {
      form.jsonAnswer = services::OverrideHasContentType(request.pageID, kJsonType);
      step = Step::Decoding;
      MultiPartForm parts =
          CGiVarsExpandMultiPartForm(body, BoundaryOf(request.contentType),
                                     {request.runnerID, request.maxUploadBytes, form.jsonAnswer});
      step = Step::Decoded;
      form.tooBig = parts.tooBig;
      form.tooSlow = parts.tooSlow;
      form.notSaved = parts.notSaved;
      if (parts.refused || body.ContentLength() == 0) return form;
      fileSection = FileSection(parts.fileEntries);
      form.files = std::move(parts.files);
      form.text = MultiPartText(std::move(parts.fields), request.runnerID);
    } else {
      const std::string_view bytes = body.Whole();
      form.tooSlow = body.CutShort();
      if (form.tooSlow || bytes.empty()) return form;
      if (IsXml(request.contentType)) {
        form.text = XmlText(bytes);
        body.ReleaseWhole();
      } else {
        form.text = PlainText(body, request);
      }
    }
  } catch (const std::exception& error) {
    brask::LogWarning(u"QEx997");
    brask::LogMethodException(kSender, Concat(kMethodName, u'[', static_cast<int>(step), u']'),
                              error);
    form.text = Concat(kFormLiteral, u"errors=QEx997\r\n\r\n");
  }
  form.text += fileSection;
  return form;
}

}  // namespace vlrun
