/*
 * Keeps unread text as a UTF-8 view that is consumed from the front, and translates the amount
 * consumed back into a position in the source bytes. ReadAsInput takes all that a stream has left,
 * lets a callback consume part of it through an Input, and then seeks the stream to
 * Input::Position. The view points into the caller's bytes or into fConverted, so whichever backs
 * it must stay alive and unchanged.
 */
#include "xml/XmlTreeInput.h"

#include <algorithm>

#include "Brask/QM_UTF8StringUtils.h"
#include "platform/Text.h"
#include "xml/XmlTreeStreams.h"
#include "xml/XmlTreeText.h"

namespace xml {
namespace {

constexpr size_t npos = std::string_view::npos;

// A quote jumps to its partner: in a="x>y"> the search for > moves from offset 2 to 6 and finds 7.
// The pattern must not be empty. For an unclosed quote, std::min ends the loop, where npos would
// wrap to 0 and start it over.
size_t FindUnquoted(std::string_view text, std::string_view pattern) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == pattern.front() && text.substr(i).starts_with(pattern)) return i;
    if (IsQuote(text[i])) i = std::min(text.find(text[i], i + 1), text.size());
  }
  return npos;
}

}  // namespace

Input::Input(std::string_view utf8, int64_t origin)
    : fBytes(utf8), fEncoding(seUTF8), fOrigin(origin), fRest(utf8), fMeasuredTo(utf8.data()) {}

Input::Input(std::string_view bytes, TStringEncodingType encoding, int64_t origin)
    : Input(bytes, origin) {
  fEncoding = encoding;
  // ASCII bytes read the same in ANSI and UTF-8, so fConverted stays empty, which tells Position
  // that consumed bytes count one for one.
  if (encoding == seUTF8 || (encoding == seAnsi && platform::IsAscii(bytes))) {
    StartText(bytes);
  } else {
    fConverted = DecodeText(bytes, encoding);
    StartText(fConverted);
  }
}

void Input::StartText(std::string_view text) {
  fRest = text.substr(0, text.find('\0'));
  fMeasuredTo = fRest.data();
}

void Input::SwitchToUtf8() {
  if (fEncoding != seAnsi) return;
  if (!fConverted.empty()) {
    // Position has to run while fConverted still holds the text, since it encodes the consumed
    // part again to count source bytes. Clearing comes last for the same reason.
    StartText(fBytes.substr(Position() - fOrigin));
    fConverted.clear();
  }
  fEncoding = seUTF8;
}

int64_t Input::Position() {
  const std::string_view consumed(fMeasuredTo, fRest.data());
  fMeasuredTo = fRest.data();
  // Only the text consumed since the last call is measured. Converted text is encoded back, so a
  // two-byte UTF-8 character that came from one ANSI byte counts as one.
  fMeasuredBytes += fConverted.empty() ? consumed.size() : EncodeText(consumed, fEncoding).size();
  // Bytes that were not valid in their encoding may come back longer.
  return std::min(fOrigin + static_cast<int64_t>(fMeasuredBytes), Size());
}

void Input::SkipBlanks() { fRest = XmlTrimLeft(fRest); }

void Input::SkipCharacter() { Take(brask::UTF8CharByteLength(fRest)); }

std::optional<std::string_view> XmlReadToTerminator(Input& input, std::string_view terminator,
                                                    Quotes quotes) {
  if (terminator.empty()) return std::nullopt;
  const std::string_view rest = input.Rest();
  const size_t offset =
      quotes == Quotes::Skip ? FindUnquoted(rest, terminator) : rest.find(terminator);
  // With npos this takes everything, and the next Take then finds nothing left.
  const std::string_view text = input.Take(offset);
  input.Take(terminator.size());
  return offset == npos ? std::nullopt : std::optional(text);
}

void ReadAsInput(platform::Stream& stream, std::string_view readerName,
                 const std::function<void(Input&)>& read) {
  auto* codec = dynamic_cast<TXmlCodecStream*>(&stream);
  platform::Stream& source = codec ? codec->RawInput() : stream;
  const int64_t origin = source.Position();
  const std::string bytes = source.ReadToEnd();
  if (!codec && bytes.find('\0') != std::string::npos) {
    // Goes back before the check below raises, as ReadToEnd has already moved the stream.
    source.SetPosition(origin);
    XmlRequireNoZero(bytes, readerName);
  }
  Input input = codec ? Input(bytes, codec->Encoding(), origin) : Input(bytes, origin);
  read(input);
  source.SetPosition(input.Position());
}

}  // namespace xml
