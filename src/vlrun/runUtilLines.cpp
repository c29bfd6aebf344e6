/*
 * Builds the lines of a request's text sections in the caller's string, escaping line breaks and a
 * leading "[" so that a value can neither start a new line nor pass for a section header. A line
 * is either made whole, or added in pieces with AppendToLine and closed with EndLine, which needs
 * the offset where the line began. LineLength counts what the second way would write, so a change
 * to the escapes must be made in both. Header lines also get their CGI names turned into readable
 * ones.
 */
#include "vlrun/runUtilLines.h"

#include <algorithm>
#include <array>

#include "Brask/ucString.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "vlrun/runUtilText.h"

namespace vlrun {
namespace {

using brask::Split;
using brask::SplitString;
using platform::Concat;
using platform::kCrLf;

constexpr size_t kLongestAcronym = 3;

// [CGI] shows these.
constexpr std::array<std::u16string_view, 6> kHeadersShownElsewhere = {
    u"USER_AGENT", u"AUTHORIZATION", u"HOST", u"CONTENT_TYPE", u"CONTENT_LENGTH", u"REFERER"};

constexpr std::u16string_view kBracketEscape = u"%5B";
// Each break is one unit before and three after, so it adds two to a count.
constexpr size_t kLineBreakEscapeLength = 3;  // "%0D", "%0A"

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

bool HasLineBreak(std::u16string_view text) { return std::ranges::any_of(text, IsLineBreak); }

// Line breaks are escaped by now, so a blank is not one of them.
bool IsBlank(char16_t c) { return c <= u' '; }

// A "[" after any blanks at `start`.
void EscapeLeadingBracket(std::u16string& text, size_t start) {
  while (start < text.size() && IsBlank(text[start])) ++start;
  if (start < text.size() && text[start] == u'[') text.replace(start, 1, kBracketEscape);
}

// Applies the rules to the line that runs from `start` to the end of `text`. Hardly any line needs
// a change, so lines are built in place and only looked at here.
void EscapeLastLine(std::u16string& text, size_t start) {
  const std::u16string_view line = std::u16string_view(text).substr(start);
  // `line` points into `text`, so it must not be used after this replacement.
  if (HasLineBreak(line)) text.replace(start, line.size(), services::EscapeLineBreaks(line));
  EscapeLeadingBracket(text, start);
}

void AppendHeaderWord(std::u16string& text, std::u16string_view word) {
  const size_t start = text.size();
  // Words of up to three letters become all capitals, as "dnt" gives "DNT"; "AGENT" gives "Agent".
  const size_t capitals = word.size() > kLongestAcronym ? 1 : word.size();
  text += word;
  for (size_t i = 0; i < word.size(); ++i) {
    text[start + i] = i < capitals ? platform::UpperAscii(word[i]) : platform::LowerAscii(word[i]);
  }
}

// Gives at most two words: "HTTP_USER_AGENT" becomes "User Agent". A hyphen divides the name only
// when an underscore has left no second word.
void AppendHeaderName(std::u16string& text, std::u16string_view cgiName) {
  Split words = SplitString(cgiName, u"_");
  if (words.left == u"HTTP") words = SplitString(words.right, u"_");
  if (words.right.empty()) words = SplitString(words.left, u"-");
  AppendHeaderWord(text, words.left);
  if (words.right.empty()) return;
  text += u' ';
  AppendHeaderWord(text, words.right);
}

void AppendHeaderLine(std::u16string& text, std::u16string_view cgiName,
                      std::u16string_view value) {
  const size_t start = text.size();
  AppendHeaderName(text, cgiName);
  text += u'=';
  text += value;
  // The name and value are escaped together, and before the CR LF is added, or the line's own end
  // would be escaped as well.
  EscapeLastLine(text, start);
  text += kCrLf;
}

void AppendRawHeaderLine(std::u16string& text, std::u16string_view rawLine) {
  Split header = SplitString(rawLine, u":");
  // "=" counts only in a line without ":", so "COOKIE:a=1" keeps "a=1" whole as its value.
  if (!header.found) header = SplitString(rawLine, u"=");
  AppendHeaderLineIfValue(text, header.left, header.right);
}

}  // namespace

void AppendLine(std::u16string& text, std::u16string_view line) {
  const size_t start = text.size();
  AppendToLine(text, line);
  EndLine(text, start);
}

// A piece may be long, and is not copied to be escaped.
void AppendToLine(std::u16string& text, std::u16string_view piece) {
  // A "[" is left alone here, since a piece cannot tell whether only blanks came before it in the
  // line; EndLine sees the whole line.
  services::AppendEscapedLineBreaks(text, piece);
}

void EndLine(std::u16string& text, size_t lineStart) {
  EscapeLeadingBracket(text, lineStart);
  text += kCrLf;
}

void LineLength::Add(std::u16string_view piece) { AddUnits(piece); }
// Each byte counts as one UTF-16 unit, which holds for ASCII only.
void LineLength::Add(std::string_view ascii) { AddUnits(ascii); }

// Most pieces have no line break, which a search for each tells fastest.
template <typename Char>
void LineLength::AddUnits(std::basic_string_view<Char> piece) {
  // For "a\r\nb" this gives 4, and the two breaks add 2 each: 8, the length of "a%0D%0Ab".
  fTotal += piece.size();
  for (const Char lineBreak : {Char{'\r'}, Char{'\n'}}) {
    for (size_t at = piece.find(lineBreak); at != piece.npos; at = piece.find(lineBreak, at + 1)) {
      fTotal += kLineBreakEscapeLength - 1;
    }
  }
  // The flag lasts from piece to piece, so a "[" is still found to lead the line when the blanks
  // before it came in an earlier piece.
  if (!fOnlyBlanks) return;
  for (const Char c : piece) {
    // A line break ends the blanks, because its escape begins with "%", and a "[" after it no
    // longer leads the line.
    if (!IsLineBreak(c) && IsBlank(c)) continue;
    fOnlyBlanks = false;
    if (c == u'[') fTotal += kBracketEscape.size() - 1;
    return;
  }
}

void LineLength::End() {
  fTotal += kCrLf.size();
  fOnlyBlanks = true;
}

// The text goes in as it is, without the escapes of AppendLine.
std::u16string AddLineIfNotEmpty(std::u16string_view text) {
  return text.empty() ? std::u16string() : Concat(text, kCrLf);
}

std::u16string HeaderWord(std::u16string_view word) {
  std::u16string text;
  AppendHeaderWord(text, word);
  return text;
}

std::u16string CgiNameToHeaderName(std::u16string_view cgiName) {
  std::u16string text;
  AppendHeaderName(text, cgiName);
  return text;
}

std::u16string HeaderLine(std::u16string_view cgiName, std::u16string_view value) {
  std::u16string text;
  AppendHeaderLine(text, cgiName, value);
  return text;
}

std::u16string HeaderLineIfValue(std::u16string_view cgiName, std::u16string_view value) {
  std::u16string text;
  AppendHeaderLineIfValue(text, cgiName, value);
  return text;
}

void AppendHeaderLineIfValue(std::u16string& text, std::u16string_view cgiName,
                             std::u16string_view value) {
  if (!value.empty()) AppendHeaderLine(text, cgiName, value);
}

std::u16string RawHeaderLine(std::u16string_view rawLine) {
  std::u16string text;
  AppendRawHeaderLine(text, rawLine);
  return text;
}

std::u16string ExtraHeadersText(std::u16string_view allHttp) {
  if (allHttp.empty()) return u"ALL_HTTP=empty\r\n";
  constexpr std::u16string_view kHeader = u"[Extra Headers]\r\n";
  std::u16string text(kHeader);
  ForEachPiece(allHttp, u"\n", [&](std::u16string_view line) {
    // The prefixes go in this order, each at most once: "HTTP_ACCEPT_LANGUAGE:de" shrinks to
    // "LANGUAGE:de", and "HTTP_ACCEPT:x" to ":x", which the next test leaves out.
    for (const std::u16string_view prefix : {u"HTTP_", u"ACCEPT", u"_"}) {
      if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    }
    const bool isPlainAccept = line.starts_with(u':');
    const bool isShownElsewhere = std::ranges::any_of(
        kHeadersShownElsewhere, [&](std::u16string_view name) { return line.starts_with(name); });
    if (!isPlainAccept && !isShownElsewhere) AppendRawHeaderLine(text, line);
  });
  // A section whose headers were all left out or had no value gives no text, not a header alone.
  if (text == kHeader) text.clear();
  return text;
}

}  // namespace vlrun
