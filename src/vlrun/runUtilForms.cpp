#include "vlrun/runUtilForms.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucMetaChars.h"
#include "Brask/ucPos.h"
#include "Brask/ucString.h"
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

// A large body is decoded a piece at a time, so that its text is not held in several forms at once.
constexpr size_t kDecodedPieceLength = 65536;

// The byte that an escape gives of the digits after its "%", as UrlDecode reads them.
unsigned EscapedByte(std::string_view digits) {
  return static_cast<unsigned>(brask::HexToInt(digits)) & 0xFF;
}

// Follows the escapes of text of the ANSI code page, a character at a time, to tell where it may be
// cut so that each side decodes on its own as within the whole. An escape takes the next two bytes
// of the text's UTF-8, and may give a byte that begins or continues a character of UTF-8: the text
// must not be cut within an escape, nor before an escape that would continue a character that the
// escapes before it have begun.
class EscapeWalk {
 public:
  // Before `rest`, which begins with a whole character.
  bool MayCutBefore(std::string_view rest) const {
    return !fTaking && (fContinuing == 0 || !BeginsWithContinuingEscape(rest));
  }

  void Take(std::string_view character) {
    if (fTaking) {
      // Any character but an ASCII one has two or more bytes of UTF-8.
      if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
        fDigits[fDigitCount++] = character[0];
        if (fDigitCount < fDigits.size()) return;
      }
      GiveByte(EscapedByte(std::string_view(fDigits.data(), fDigitCount)));
      fTaking = false;
      return;
    }
    if (character.size() == 1 && character[0] == '%') {
      fTaking = true;
      fDigitCount = 0;
      return;
    }
    fContinuing = 0;  // no character of the code page begins with a byte that continues one
  }

 private:
  static bool BeginsWithContinuingEscape(std::string_view rest) {
    constexpr std::string_view kContinuingDigits = "89ABab";
    return rest.size() > 1 && rest[0] == '%' &&
           kContinuingDigits.find(rest[1]) != std::string_view::npos;
  }

  // Follows the bytes of UTF-8 that the escapes give.
  void GiveByte(unsigned byte) {
    if ((byte & 0xC0) == 0x80) {
      if (fContinuing > 0) --fContinuing;
    } else {
      fContinuing = byte < 0xC2 || byte > 0xF4 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    }
  }

  bool fTaking = false;  // an escape has begun
  std::array<char, 2> fDigits{};
  size_t fDigitCount = 0;  // of its digits so far
  int fContinuing = 0;     // bytes that may still continue the character that escapes began
};

// A place at or a little before `at` where the walk may begin as at the start of the text: after
// three characters that are no "%", so that no escape takes the last of them. Only where a
// character can be told from its own bytes; or else the start.
size_t FreshStart(std::string_view ansi, size_t at, const platform::CodePage& codePage) {
  constexpr size_t kLookBack = 64;
  constexpr size_t kCharactersBefore = 3;
  if (codePage.kind == platform::CodePage::Kind::DoubleByte) return 0;
  const auto isStart = [&](size_t i) {
    return codePage.kind == platform::CodePage::Kind::SingleByte ||
           (static_cast<unsigned char>(ansi[i]) & 0xC0) != 0x80;
  };
  for (size_t i = at; i >= kCharactersBefore && i + kLookBack >= at; --i) {
    if (isStart(i) &&
        ansi.substr(i - kCharactersBefore, kCharactersBefore).find('%') == std::string_view::npos) {
      return i;
    }
  }
  return 0;
}

}  // namespace

size_t DecodablePieceLength(std::string_view ansi, size_t least,
                            const platform::CodePage& codePage) {
  if (ansi.size() <= least) return ansi.size();
  EscapeWalk walk;
  size_t at = FreshStart(ansi, least, codePage);
  const bool singleBytes = codePage.kind == platform::CodePage::Kind::SingleByte;
  while (at < ansi.size()) {
    const std::string_view rest = ansi.substr(at);
    if (at > 0 && at >= least && walk.MayCutBefore(rest)) return at;
    const size_t length = singleBytes ? 1 : codePage.CharacterLength(rest);
    walk.Take(rest.substr(0, length));
    at += length;
  }
  return ansi.size();
}

namespace {

// Calls `visit` with pieces of the text that the bytes `ansi` of the ANSI code page give. Each
// piece is the visitor's to change.
template <typename Visit>
void ForEachAnsiPiece(std::string_view ansi, Visit visit) {
  while (!ansi.empty()) {
    const size_t length = DecodablePieceLength(ansi, kDecodedPieceLength, platform::AnsiCodePage());
    std::u16string piece = platform::AnsiToUtf16(ansi.substr(0, length));
    visit(piece);
    ansi.remove_prefix(length);
  }
}

// Decodes pieces of text of the ANSI code page, URL-decoded, into room that it keeps. Most pieces
// are ASCII, which takes neither a conversion to UTF-16 and back nor room of its own.
class PieceDecoder {
 public:
  // True when the text is ASCII, which is then left in Ascii() alone.
  bool Decode(std::string_view ansi) {
    if (!platform::IsAscii(ansi)) {
      fText = brask::UrlDecode(platform::AnsiToUtf16(ansi));
      return false;
    }
    fBytes.resize(ansi.size());  // no escape makes the text longer
    char* out = fBytes.data();
    for (size_t at = 0; at < ansi.size(); ++at) {
      const char c = ansi[at];
      if (c == '%') {
        *out++ = static_cast<char>(EscapedByte(ansi.substr(at + 1, 2)));
        at += 2;
      } else {
        *out++ = c == '+' ? ' ' : c;
      }
    }
    fBytes.resize(static_cast<size_t>(out - fBytes.data()));
    if (platform::IsAscii(fBytes)) return true;
    fText = platform::Utf16(fBytes);
    return false;
  }

  std::string_view Ascii() const { return fBytes; }
  std::u16string& Text() { return fText; }

  std::u16string& Decoded(std::string_view ansi) {
    if (Decode(ansi)) fText.assign(fBytes.begin(), fBytes.end());
    return fText;
  }

 private:
  std::string fBytes;
  std::u16string fText;
};

// Calls `visit` with the pieces of `ansi` that are each URL-decoded on their own.
template <typename Visit>
void ForEachDecodablePiece(std::string_view ansi, Visit visit) {
  while (!ansi.empty()) {
    const size_t length = DecodablePieceLength(ansi, kDecodedPieceLength, platform::AnsiCodePage());
    visit(ansi.substr(0, length));
    ansi.remove_prefix(length);
  }
}

// The same, URL-decoded.
template <typename Visit>
void ForEachDecodedPiece(std::string_view ansi, PieceDecoder& decoder, Visit visit) {
  ForEachDecodablePiece(ansi, [&](std::string_view piece) { visit(decoder.Decoded(piece)); });
}

// Where UTF-8 may be cut at `at` or a few bytes after it: before a byte that goes on with no
// character begun before it. A run of bytes that would continue a character, but follow none, is
// cut anywhere, as each of them stands alone.
size_t Utf8CharacterEnd(std::string_view utf8, size_t at) {
  constexpr platform::CodePage kUtf8{.kind = platform::CodePage::Kind::Utf8};
  constexpr size_t kMostContinuing = 3;
  const auto continuing = [&](size_t i) {
    return (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
  };
  if (at >= utf8.size() || !continuing(at)) return at;
  for (size_t back = 1; back <= kMostContinuing && back <= at; ++back) {
    const size_t lead = at - back;
    if (!continuing(lead)) return std::max(at, lead + kUtf8.CharacterLength(utf8.substr(lead)));
  }
  return at;
}

// The same for UTF-8, without URL-decoding; each piece ends after a whole character.
template <typename Visit>
void ForEachUtf16Piece(std::string_view utf8, Visit visit) {
  while (!utf8.empty()) {
    const size_t length = Utf8CharacterEnd(utf8, std::min(utf8.size(), kDecodedPieceLength));
    visit(platform::Utf16(utf8.substr(0, length)));
    utf8.remove_prefix(length);
  }
}

// Where the lines of a section go: into its text, or only into a count of what they take.
class LineSink {
 public:
  LineSink() = default;  // counts
  explicit LineSink(std::u16string& text) : fText(&text), fLineStart(text.size()) {}

  bool Counts() const { return fText == nullptr; }
  size_t Counted() const { return fLength.Total(); }

  void Add(std::u16string_view piece) {
    if (Counts()) return fLength.Add(piece);
    AppendToLine(*fText, piece);
  }

  // ASCII, which is counted as it stands.
  void AddAscii(std::string_view piece) {
    if (Counts()) return fLength.Add(piece);
    // Assigned from a range of another type of character, a string would first copy it into one of
    // its own.
    fWide.resize(piece.size());
    std::ranges::copy(piece, fWide.begin());
    AppendToLine(*fText, fWide);
  }

  void EndLine() {
    if (Counts()) return fLength.End();
    vlrun::EndLine(*fText, fLineStart);
    fLineStart = fText->size();
  }

 private:
  std::u16string* fText = nullptr;
  size_t fLineStart = 0;
  LineLength fLength;
  std::u16string fWide;  // kept for the next piece
};

// A section whose lines `addLines` adds to the LineSink that it is given. A first pass only counts
// them, so that the text can be given room for all of them, and `room` more, at once: growing step
// by step would copy a large text several times over. The room takes the other sections of the
// request, which are put around this one.
template <typename AddLines>
std::u16string TwoPassText(size_t room, AddLines addLines) {
  LineSink counter;
  addLines(counter);
  std::u16string text;
  text.reserve(kFormLiteral.size() + counter.Counted() + room);
  text = kFormLiteral;
  LineSink sink(text);
  addLines(sink);
  return text;
}

// The lines of the [Form Literal] section of any body but an XML one.
class LiteralLines {
 public:
  LiteralLines(LineSink& lines, bool validate) : fLines(lines), fValidate(validate) {}

  bool Counts() const { return fLines.Counts(); }

  void AddLine(std::u16string_view line) {
    fLines.Add(line);
    fLines.EndLine();
  }

  // A field in UTF-8. Zero-width spaces go first, or one could hide a "[" from the line's rules.
  void AddField(std::string_view field) {
    if (platform::IsAscii(field)) {
      for (size_t at = 0; at < field.size(); at += kDecodedPieceLength) {
        fLines.AddAscii(field.substr(at, kDecodedPieceLength));
      }
      return fLines.EndLine();
    }
    ForEachUtf16Piece(field, [&](std::u16string piece) {
      if (fValidate) brask::RemoveZeroWidthSpaces(piece);
      fLines.Add(piece);
    });
    fLines.EndLine();
  }

  // A URL-encoded field, as the ANSI code page has it; or the whole of a body that is no form,
  // which keeps its zero-width spaces.
  void AddEncodedField(std::string_view ansi) { AddEncoded(ansi, fValidate); }
  void AddEncodedText(std::string_view ansi) { AddEncoded(ansi, false); }

  // JSON text, whose pieces `addPieces` hands to the function that it is given.
  template <typename AddPieces>
  void AddJson(AddPieces addPieces) {
    fLines.Add(u"jsondata=");
    addPieces([this](std::u16string_view piece) { fLines.Add(piece); });
    fLines.EndLine();
  }

 private:
  // ASCII text, as most is, holds no zero-width space.
  void AddEncoded(std::string_view ansi, bool removeZeroWidthSpaces) {
    ForEachDecodablePiece(ansi, [&](std::string_view piece) {
      if (fDecoder.Decode(piece)) return fLines.AddAscii(fDecoder.Ascii());
      std::u16string& text = fDecoder.Text();
      if (removeZeroWidthSpaces) brask::RemoveZeroWidthSpaces(text);
      fLines.Add(text);
    });
    fLines.EndLine();
  }

  LineSink& fLines;
  bool fValidate;
  PieceDecoder fDecoder;
};

// The [Form Literal] section of the lines that `addLines` adds to the LiteralLines that it is
// given, once to count them and once to make them.
template <typename AddLines>
std::u16string LiteralText(std::u16string_view runnerID, size_t room, AddLines addLines) {
  const bool validate = RequestValidationCached(runnerID);
  std::u16string text = TwoPassText(room, [&](LineSink& sink) {
    LiteralLines lines(sink, validate);
    addLines(lines);
  });
  if (validate) brask::ReplaceTagBrackets(text, brask::kSafeLT, brask::kSafeGT);
  // No empty line follows the header.
  if (text.compare(kFormLiteral.size(), kCrLf.size(), kCrLf) == 0) {
    text.erase(kFormLiteral.size(), kCrLf.size());
  }
  return text;
}

// Splits the text of an XML body into lines at CR LF, LF and CR, but joins the two lines around
// its first CR LF. The text comes in pieces, and a CR may end one.
class XmlLines {
 public:
  explicit XmlLines(LineSink& lines) : fLines(lines) {}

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
    fLines.Add(run);
  }

  void EndLines(size_t count) {
    for (; count > 0; --count) EndLine();
    fReturns = 0;
  }

  void EndLine() { fLines.EndLine(); }

  LineSink& fLines;
  size_t fReturns = 0;  // CRs that have come since the last line ended
  bool fJoined = false;
};

std::u16string XmlText(std::string_view body, size_t room) {
  return TwoPassText(room, [&](LineSink& sink) {
    XmlLines lines(sink);
    lines.Add(u"xmldata=");
    PieceDecoder decoder;
    ForEachDecodedPiece(body, decoder, [&](std::u16string_view piece) { lines.Add(piece); });
    lines.Finish();
  });
}

// Puts back the brackets that JSON text escapes as "\u003C" and "\u003E", in either case, in text
// that comes in pieces: an escaped bracket would pass the validation, and be a bracket again to the
// application. Any other escape stays as it is.
class JsonBrackets {
 public:
  // What comes before a backslash goes as it is.
  void Add(std::u16string_view piece, std::u16string& out) {
    while (!piece.empty()) {
      if (fHeld.empty()) {
        const size_t backslash = piece.find(u'\\');
        out += piece.substr(0, backslash);
        if (backslash == piece.npos) return;
        piece.remove_prefix(backslash);
      }
      Put(piece.front(), out);
      piece.remove_prefix(1);
    }
  }

  void Finish(std::u16string& out) {
    while (!fHeld.empty()) Release(out);
  }

 private:
  static constexpr std::u16string_view kOpening = uR"(\u003c)";
  static constexpr std::u16string_view kClosing = uR"(\u003e)";

  void Put(char16_t c, std::u16string& out) {
    if (fHeld.empty()) {
      if (c == u'\\') {
        fHeld = c;
      } else {
        out += c;
      }
      return;
    }
    fHeld += c;
    if (fHeld.size() == 2 && platform::LowerAscii(c) != u'u') return Release(out);
    if (fHeld.size() < kOpening.size()) return;
    const std::u16string escape = platform::LowerCase(fHeld);
    if (escape != kOpening && escape != kClosing) return Release(out);
    out += escape == kOpening ? u'<' : u'>';
    fHeld.clear();
  }

  // The backslash and what it escapes stay as they are; what came after them is looked at again.
  void Release(std::u16string& out) {
    const std::u16string held = std::exchange(fHeld, {});
    out += std::u16string_view(held).substr(0, 2);
    for (const char16_t c : std::u16string_view(held).substr(std::min<size_t>(2, held.size()))) {
      Put(c, out);
    }
  }

  std::u16string fHeld;  // a backslash and what has come after it, while it may be a bracket
};

// Hands the pieces of `json` to `add` as they are to be shown, with the brackets put back when
// `validate`.
template <typename Add>
void AddShownJson(std::u16string_view json, bool validate, Add add) {
  if (!validate) return add(json);
  JsonBrackets brackets;
  std::u16string shown;
  brackets.Add(json, shown);
  brackets.Finish(shown);
  add(shown);
}

// The same for JSON text of the ANSI code page, on one line, without the white space between its
// tokens.
template <typename Add>
void AddCompactJson(std::string_view ansi, bool validate, Add add) {
  platform::JsonCompacter compacter;
  JsonBrackets brackets;
  std::u16string kept;
  std::u16string shown;
  ForEachAnsiPiece(ansi, [&](std::u16string_view piece) {
    kept.clear();
    compacter.Add(piece, kept);
    if (!validate) return add(kept);
    shown.clear();
    brackets.Add(kept, shown);
    add(shown);
  });
  shown.clear();
  brackets.Finish(shown);
  add(shown);
}

// The [Form Literal] section of a JSON object, on one line, or of an object that tells why it is no
// JSON. Nothing when the text does not end as an object does. The text is checked, and then made
// from the body's bytes a piece at a time, so that no other form of it is held.
std::optional<std::u16string> JsonText(std::string_view ansi, const FormRequest& request) {
  std::optional<platform::JsonChecker> checker(std::in_place);
  char16_t last = 0;
  ForEachAnsiPiece(ansi, [&](std::u16string_view piece) {
    checker->Add(piece);
    last = piece.back();
  });
  if (last != u'}') return std::nullopt;
  const bool validate = RequestValidationCached(request.runnerID);
  try {
    checker->Finish();
    checker.reset();  // what it holds of deep nesting goes before the text is made
    return LiteralText(request.runnerID, request.room, [&](LiteralLines& lines) {
      lines.AddJson([&](auto add) { AddCompactJson(ansi, validate, add); });
    });
  } catch (const platform::EConvertError& error) {
    brask::LogMethodException(kSender, kMethodName, error);
    const std::u16string refusal =
        Concat(u"{\"exception\":\"", platform::EscapeJson(platform::MessageOf(error)), u"\"}");
    return LiteralText(request.runnerID, request.room, [&](LiteralLines& lines) {
      lines.AddJson([&](auto add) { AddShownJson(refusal, validate, add); });
    });
  }
}

// A JSON object, URL-encoded fields, or any other text. The body's bytes go as soon as the text
// no longer needs them.
std::u16string PlainText(RequestBody& body, const FormRequest& request) {
  const std::string_view bytes = body.Whole();
  if (brask::PosCI(kJsonType, request.contentType) > 0 && bytes.starts_with('{')) {
    if (std::optional<std::u16string> text = JsonText(bytes, request)) {
      body.ReleaseWhole();
      return std::move(*text);
    }
  }
  std::u16string text = LiteralText(request.runnerID, request.room, [&](LiteralLines& lines) {
    if (bytes.find('&') == bytes.npos) return lines.AddEncodedText(bytes);
    ForEachPiece(bytes, "&", [&](std::string_view field) { lines.AddEncodedField(field); });
    lines.AddLine({});
  });
  body.ReleaseWhole();
  return text;
}

// The fields go as soon as the section has them.
std::u16string MultiPartText(MultiPartFields fields, std::u16string_view runnerID, size_t room) {
  return LiteralText(runnerID, room, [&](LiteralLines& lines) {
    for (size_t i = 0; i < fields.Count(); ++i) lines.AddField(fields[i]);
    if (!lines.Counts()) fields.Release();
    lines.AddLine({});
  });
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
      fileSection = std::move(parts.fileSection);
      form.files = std::move(parts.files);
      form.text = MultiPartText(std::move(parts.fields), request.runnerID,
                                request.room + fileSection.size());
    } else {
      const std::string_view bytes = body.Whole();
      form.tooSlow = body.CutShort();
      if (form.tooSlow || bytes.empty()) return form;
      if (IsXml(request.contentType)) {
        form.text = XmlText(bytes, request.room);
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
