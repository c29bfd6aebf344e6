/*
 * Turns each argument into a view of UTF-16 text, then joins the views or puts them in place of a
 * format's markers.
 */
#include "platform/Format.h"

#include <algorithm>

#include "platform/Error.h"

namespace platform {

TextPiece::TextPiece(char16_t c) : fDigits{c}, fText(fDigits.data(), 1) {}

void TextPiece::SetNumber(uint64_t magnitude, bool negative) {
  // Digits fill the array from its end. Its 20 places suffice for the largest unsigned value, or
  // for a sign and 19 digits.
  size_t first = fDigits.size();
  do {
    fDigits[--first] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) fDigits[--first] = u'-';
  fText = {&fDigits[first], fDigits.size() - first};
}

void AppendPieces(std::u16string& text, std::initializer_list<TextPiece> pieces) {
  size_t size = text.size();
  for (const TextPiece& piece : pieces) size += piece.Text().size();
  // At least doubling keeps many small appends from reallocating each time.
  if (size > text.capacity()) text.reserve(std::max(size, 2 * text.capacity()));
  for (const TextPiece& piece : pieces) text += piece.Text();
}

std::u16string FormatPieces(std::u16string_view format, std::initializer_list<TextPiece> pieces) {
  std::u16string text;
  const TextPiece* next = pieces.begin();
  std::u16string_view rest = format;
  for (size_t at = rest.find(u'%'); at != rest.npos; at = rest.find(u'%')) {
    text += rest.substr(0, at);
    // Empty when "%" ends the format, so "100%" raises the exception. Both "%s" and "%d" take any
    // piece.
    const std::u16string_view kind = rest.substr(at + 1, 1);
    if (kind == u"%") {
      text += u'%';
    } else if ((kind == u"s" || kind == u"d") && next != pieces.end()) {
      text += (next++)->Text();
    } else {
      throw EConvertError(Concat(u"Format '", format, u"' does not fit its arguments"));
    }
    rest.remove_prefix(at + 2);
  }
  text += rest;
  return text;
}

}  // namespace platform
