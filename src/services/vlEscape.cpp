#include "services/vlEscape.h"

#include <algorithm>

#include "Brask/ucPos.h"
#include "Brask/ucString.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "services/vlxpHubConst.h"

namespace services {

namespace {

// `escapeOf` gets the text from each character on, and gives what replaces that character, if
// anything does.
template <typename EscapeOf>
std::u16string Escape(std::u16string_view text, EscapeOf escapeOf) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (; !text.empty(); text.remove_prefix(1)) {
    if (const char16_t* escape = escapeOf(text)) {
      escaped += escape;
    } else {
      escaped += text.front();
    }
  }
  return escaped;
}

const char16_t* LineBreakEscape(std::u16string_view rest) {
  if (rest.front() == u'\r') return u"%0D";
  if (rest.front() == u'\n') return u"%0A";
  return nullptr;
}

// The type without its parameters.
std::u16string_view MediaType(std::u16string_view contentType) {
  return platform::Trim(brask::LeftOfCI(u";", contentType));
}

}  // namespace

std::u16string EscapeMarkup(std::u16string_view text) {
  return Escape(text, [](std::u16string_view rest) -> const char16_t* {
    switch (rest.front()) {
      case u'&': return u"&amp;";
      case u'<': return u"&lt;";
      case u'>': return u"&gt;";
      case u'"': return u"&quot;";
      case u'\'': return u"&#39;";
      default: return nullptr;
    }
  });
}

bool IsJsonType(std::u16string_view contentType) {
  return brask::PosCI(u"json", MediaType(contentType)) > 0;
}

std::u16string EscapeForContentType(std::u16string_view text, std::u16string_view contentType) {
  if (IsJsonType(contentType)) return platform::EscapeJson(text);
  if (brask::SameText(MediaType(contentType), u"text/plain")) return std::u16string(text);
  return EscapeMarkup(text);
}

// The text between line breaks goes as it is, so a long text is never copied first.
void AppendEscapedLineBreaks(std::u16string& text, std::u16string_view piece) {
  const auto isLineBreak = [](char16_t c) { return c == u'\r' || c == u'\n'; };
  for (;;) {
    const auto at = static_cast<size_t>(std::ranges::find_if(piece, isLineBreak) - piece.begin());
    text += piece.substr(0, at);
    if (at == piece.size()) return;
    text += LineBreakEscape(piece.substr(at));
    piece.remove_prefix(at + 1);
  }
}

std::u16string EscapeLineBreaks(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  AppendEscapedLineBreaks(escaped, text);
  return escaped;
}

std::u16string EscapeToken(std::u16string_view text) {
  return Escape(text, [](std::u16string_view rest) {
    return rest.starts_with(kTokenSeparator) ? u"%5E" : LineBreakEscape(rest);
  });
}

}  // namespace services
