/*
 * Holds name=value lists, searches and replaces text, escapes markup, and trims and splits
 * attribute text. Most routines take views and either return a part of their argument or build a
 * new string. XmlReplaceAll rests on the 1-based result of XmlPos, and XmlEscape runs it once for
 * each entity; XmlUnescape goes the other way through Resolve and the same entity table.
 * XmlSplitAttributes trims, then cuts off one XmlFirstToken after another, and its result is a
 * list whose names IndexOfName finds through XmlMatchText.
 */
#include "xml/XmlTreeText.h"

#include <algorithm>
#include <utility>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "xml/XmlTreeMessages.h"

namespace xml {
namespace {

using platform::UpperAscii;

constexpr size_t npos = std::string_view::npos;

constexpr struct {
  char character;
  std::string_view reference;
} kEntities[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\'', "&apos;"}, {'"', "&quot;"}};

// The last code that resolves is 65534, so a single UTF-16 unit holds any accepted code and the
// cast in Resolve loses nothing.
constexpr int32_t kFirstUnresolvedCode = 65535;

// What a reference, from its "&" to its ";", stands for.
std::optional<std::string> Resolve(std::string_view reference) {
  for (const auto& entity : kEntities) {
    if (reference == entity.reference) return std::string(1, entity.character);
  }
  if (!reference.starts_with("&#")) return std::nullopt;

  // Drops "&#" and ";", so "&#x41;" leaves "x41", which becomes "$41", the hexadecimal form handed
  // to ParseInt. Failed parsing gives -1 and is rejected along with zero. The subtraction cannot
  // wrap, as a reference that starts with "&#" and ends in ";" has at least three characters.
  std::string digits(reference.substr(2, reference.size() - 3));
  if (digits.starts_with('x') || digits.starts_with('X')) digits[0] = '$';
  const int32_t code = platform::ParseInt(digits).value_or(-1);
  // A zero character would be refused wherever the text is put, as no XML text can hold one.
  if (code <= 0 || code >= kFirstUnresolvedCode) return std::nullopt;
  return platform::Utf8(std::u16string(1, static_cast<char16_t>(code)));
}

}  // namespace

// Members are initialised in the order of their declaration, so fConverted must stay declared
// before fText, which views it.
TextArg::TextArg(std::u16string_view text) : fConverted(platform::Utf8(text)), fText(fConverted) {}

int TXmlUTF8StringList::Add(std::string item) {
  fItems.push_back(std::move(item));
  return Count() - 1;
}

void TXmlUTF8StringList::Delete(int index) {
  if (HasIndex(index)) fItems.erase(fItems.begin() + index);
}

void TXmlUTF8StringList::Exchange(int index1, int index2) {
  if (HasIndex(index1) && HasIndex(index2)) fItems[index1].swap(fItems[index2]);
}

std::string_view TXmlUTF8StringList::Items(int index) const {
  return HasIndex(index) ? fItems[index] : std::string_view();
}

void TXmlUTF8StringList::SetItems(int index, std::string item) {
  if (HasIndex(index)) fItems[index] = std::move(item);
}

std::string_view TXmlUTF8StringList::Names(int index) const {
  const std::string_view item = Items(index);
  const size_t equals = item.find('=');
  return equals == npos ? std::string_view() : item.substr(0, equals);
}

std::string_view TXmlUTF8StringList::ValueAt(int index) const {
  const std::string_view item = Items(index);
  const size_t equals = item.find('=');
  return equals == npos ? std::string_view() : item.substr(equals + 1);
}

int TXmlUTF8StringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& item = fItems[i];
    // Testing for "=" right after the name's length rejects longer names cheaply: for "id", "ID=5"
    // matches, while "idx=5" has an "x" at that place. The first match wins.
    if (item.size() > name.size() && item[name.size()] == '=' && XmlMatchText(name, item)) return i;
  }
  return -1;
}

std::string_view TXmlUTF8StringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string_view() : Items(index).substr(name.size() + 1);
}

// An absent name with an empty value passes -1 to Delete, which ignores it. Pair builds its string
// before the list changes, so both arguments may be views into this list. Replacing an item also
// takes over the new spelling of its name.
void TXmlUTF8StringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    Delete(index);
  } else if (index < 0) {
    Add(Pair(name, value));
  } else {
    SetItems(index, Pair(name, value));
  }
}

std::string TXmlUTF8StringList::Pair(std::string_view name, std::string_view value) {
  return std::string(name).append("=").append(value);
}

std::string TXmlUTF8StringList::Text() const {
  std::string text;
  for (const std::string& item : fItems) text.append(item).append("\r\n");
  return text;
}

std::string TXmlUTF8StringStream::DataString() {
  Seek(0, platform::SeekOrigin::End);
  return Bytes();
}

size_t XmlPos(std::string_view pattern, std::string_view text) {
  // Giving 0 for an empty pattern is what lets XmlReplaceAll end when `from` is empty.
  const size_t offset = pattern.empty() ? npos : text.find(pattern);
  return offset == npos ? 0 : offset + 1;
}

std::string XmlReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  while (const size_t position = XmlPos(from, text)) {
    result.append(text.substr(0, position - 1)).append(to);
    text.remove_prefix(position - 1 + from.size());
  }
  result.append(text);
  return result;
}

void XmlStreamWrite(platform::Stream& stream, std::string_view buffer, size_t offset,
                    size_t count) {
  // An offset beyond the end makes substr throw std::out_of_range, while a count that is too large
  // is cut to what is left.
  XmlStreamWriteText(stream, buffer.substr(offset, count));
}

void XmlStreamWriteText(platform::Stream& stream, std::string_view text) {
  if (!text.empty()) stream.WriteBuffer(text);
}

std::string XmlAnsiToUtf8(std::string_view ansi) {
  return platform::Utf8(platform::AnsiToUtf16(ansi));
}

void XmlRequireNoZero(std::string_view text, std::string_view nodeName) {
  if (text.find('\0') != std::string_view::npos) {
    throw platform::Exception(platform::Format(kZeroCharacter, platform::Utf16(nodeName)));
  }
}

std::string XmlEscape(std::string_view text) {
  std::string result(text);
  // The ampersand comes first, so that those of the other references are not escaped again.
  for (const auto& entity : kEntities) {
    result = XmlReplaceAll(result, {&entity.character, 1}, entity.reference);
  }
  return result;
}

std::string XmlUnescape(std::string_view text) {
  std::string result;
  for (;;) {
    const size_t begin = text.find('&');
    // Without an "&", begin is npos, this search gives npos too, and the loop ends. An "&" with no
    // later ";" also ends it, and the rest is copied as it stands.
    const size_t end = text.find(';', begin);
    if (end == npos) break;
    const std::string_view reference = text.substr(begin, end + 1 - begin);
    result.append(text.substr(0, begin));
    result.append(Resolve(reference).value_or(std::string(reference)));
    text.remove_prefix(end + 1);
  }
  result.append(text);
  return result;
}

std::string XmlQuote(std::string_view text) {
  const char quote = text.find('"') == npos ? '"' : '\'';
  return quote + std::string(text) + quote;
}

std::string_view XmlUnquote(std::string_view text) {
  if (text.size() < 2 || !IsQuote(text.front())) return text;
  // Takes off the closing quote only when it equals the opening one: "ab" in quotes and "ab" with
  // just the opening quote both give ab.
  return text.substr(1, text.size() - (text.back() == text.front() ? 2 : 1));
}

std::string_view XmlTrim(std::string_view text) {
  text = XmlTrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// As positions are 1-based and `last` is exclusive, the last character of the range is text[last -
// 2]. For " ab " and {1, 5} the result is {2, 4}. A range outside the text fails first < last
// before anything is indexed.
std::optional<TextRange> XmlTrimRange(std::string_view text, TextRange range) {
  size_t first = std::max<size_t>(range.first, 1);
  size_t last = std::min(range.last, text.size() + 1);
  while (first < last && IsBlank(text[first - 1])) ++first;
  while (first < last && IsBlank(text[last - 2])) --last;
  return first < last ? std::optional(TextRange{first, last}) : std::nullopt;
}

std::string XmlStripBlanks(std::string_view text) {
  std::string result(text);
  std::erase_if(result, IsBlank);
  return result;
}

bool XmlMatchText(std::string_view pattern, std::string_view text, size_t start) {
  // A start just past the end is allowed, where only an empty pattern matches. Near the end substr
  // gives a shorter piece, which XmlSameText then rejects by its length.
  if (start < 1 || start > text.size() + 1) return false;
  return XmlSameText(pattern, text.substr(start - 1, pattern.size()));
}

bool XmlSameText(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return x == y || UpperAscii(x) == UpperAscii(y); });
}

int XmlCompareText(std::string_view a, std::string_view b) {
  // In this order a character above U+FFFF, stored as surrogates, comes before U+E000 to U+FFFF,
  // unlike in a comparison of the UTF-8 bytes.
  return platform::UpperCase(platform::Utf16(a)).compare(platform::UpperCase(platform::Utf16(b)));
}

std::string_view XmlFirstToken(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsBlank(text[i])) return text.substr(0, i);
    // Jumps to the closing quote. With none, min gives the text's size and the whole text is the
    // token; npos itself would wrap to 0 at ++i and the loop would never end.
    if (IsQuote(text[i])) i = std::min(text.find(text[i], i + 1), text.size());
  }
  return text;
}

TXmlUTF8StringList XmlSplitAttributes(std::string_view text) {
  constexpr size_t kUsualCount = 6;
  std::vector<std::string> items;
  // Trimming here and after each token keeps a blank from standing first. The token is therefore
  // never empty, so token.front() is valid and each round shortens the text.
  for (text = XmlTrim(text); !text.empty();) {
    const std::string_view token = XmlFirstToken(text);
    text = XmlTrimLeft(text.substr(token.size()));
    // The first token starts the list whatever it is. With a = b standing for separate tokens, b
    // then "=" then "1 2" in quotes grow into the one item b="1 2". The reserved count only spares
    // reallocations and sets no limit.
    if (items.empty()) {
      items.reserve(text.empty() ? 1 : kUsualCount);
      items.emplace_back(token);
    } else if (token.front() == '=' || (items.back().ends_with('=') && IsQuote(token.front()))) {
      // Only a name that still waits for its value takes a quoted token, so that the items,
      // written one after another, split the same way again.
      items.back().append(token);
    } else {
      items.emplace_back(token);
    }
  }
  return TXmlUTF8StringList(std::move(items));
}

std::string XmlBreakLines(std::string_view text, std::string_view separator, int interval) {
  // An interval of zero would keep the loop below from advancing. With "|" and 2, "abcde" becomes
  // "|ab|cd|e|", and an empty text becomes a single separator.
  if (interval < 1) return std::string(text);
  std::string result(separator);
  for (size_t i = 0; i < text.size(); i += interval) {
    result.append(text.substr(i, interval)).append(separator);
  }
  return result;
}

}  // namespace xml
