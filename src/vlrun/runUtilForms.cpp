#include "vlrun/runUtilForms.h"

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

// The same JSON text with "\u003C" and "\u003E" written as the brackets that they stand for.
void UnescapeJsonBrackets(std::u16string& json) {
  constexpr std::u16string_view kOpening = uR"(\u003C)";
  constexpr std::u16string_view kClosing = uR"(\u003E)";
  size_t size = 0;
  for (size_t at = 0; at < json.size(); ++at) {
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

// Builds the [Form Literal] section of any body but an XML one.
class LiteralSection {
 public:
  explicit LiteralSection(std::u16string_view runnerID)
      : fValidate(RequestValidationCached(runnerID)) {}

  // Growing step by step would copy a large text several times. The room that is left over takes
  // the request's other sections.
  void Reserve(size_t bodyLength) {
    fText.reserve(kFormLiteral.size() + bodyLength + bodyLength / 4);
  }

  void AddLine(std::u16string_view line) { AppendLine(fText, line); }

  // Zero-width spaces go first, or one could hide a "[" from AppendLine.
  void AddField(std::u16string field) {
    if (fValidate) brask::RemoveZeroWidthSpaces(field);
    AddLine(field);
  }

  // An escaped bracket would pass the validation, and be a bracket again to the application.
  void AddJson(std::u16string json) {
    if (fValidate) UnescapeJsonBrackets(json);
    AddLine(json.insert(0, u"jsondata="));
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
  bool fValidate;
  std::u16string fText{kFormLiteral};
};

std::u16string XmlText(std::u16string_view body) {
  std::u16string xml = Concat(u"xmldata=", brask::UrlDecode(body));
  if (const size_t at = xml.find(kCrLf); at != xml.npos) xml.erase(at, kCrLf.size());

  std::u16string text(kFormLiteral);
  ForEachPiece(xml, kCrLf, [&](std::u16string_view lines) {
    ForEachPiece(lines, u"\n", [&](std::u16string_view piece) {
      ForEachPiece(piece, u"\r", [&](std::u16string_view line) { AppendLine(text, line); });
    });
  });
  return text;
}

// Each form of the text is given up as soon as the next one is made.
std::u16string JsonOnOneLine(std::u16string json) {
  try {
    std::string utf8 = platform::Utf8(std::exchange(json, {}));
    utf8 = platform::CompactJson(utf8);
    return platform::Utf16(utf8);
  } catch (const platform::EConvertError& error) {
    brask::LogMethodException(kSender, kMethodName, error);
    return Concat(u"{\"exception\":\"", platform::EscapeJson(platform::MessageOf(error)), u"\"}");
  }
}

// A JSON object, URL-encoded fields, or any other text.
std::u16string PlainText(std::u16string body, const FormRequest& request) {
  LiteralSection section(request.runnerID);
  section.Reserve(body.size());
  if (brask::PosCI(kJsonType, request.contentType) > 0 && body.starts_with(u'{') &&
      body.ends_with(u'}')) {
    section.AddJson(JsonOnOneLine(std::move(body)));
  } else if (body.find(u'&') != body.npos) {
    ForEachPiece(body, u"&",
                 [&](std::u16string_view field) { section.AddField(brask::UrlDecode(field)); });
    section.AddLine({});
  } else {
    section.AddLine(brask::UrlDecode(body));
  }
  return std::move(section).Finish();
}

std::u16string MultiPartText(std::vector<std::u16string> fields, std::u16string_view runnerID) {
  size_t length = 0;
  for (const std::u16string& field : fields) length += field.size() + kCrLf.size();
  LiteralSection section(runnerID);
  section.Reserve(length);
  for (std::u16string& field : fields) section.AddField(std::move(field));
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
      std::u16string text = platform::AnsiToUtf16(body.Whole());
      form.tooSlow = body.CutShort();
      if (form.tooSlow || text.empty()) return form;
      form.text = IsXml(request.contentType) ? XmlText(text) : PlainText(std::move(text), request);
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
