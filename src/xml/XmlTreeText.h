// Text routines of the XML layer. All text is UTF-8, and a blank is a tab, line feed, carriage
// return or space. The functions are safe on any thread; a view that one returns is part of its
// argument.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Stream.h"

namespace xml {

// A text argument, given as UTF-8 or as UTF-16, and read as UTF-8. It may view its source, so it
// lives only as an argument.
class TextArg {
 public:
  TextArg(std::string_view text) : fText(text) {}
  TextArg(const std::string& text) : fText(text) {}
  TextArg(const char* text) : fText(text) {}
  TextArg(std::u16string_view text);
  TextArg(const std::u16string& text) : TextArg(std::u16string_view(text)) {}
  TextArg(const char16_t* text) : TextArg(std::u16string_view(text)) {}
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;

  std::string_view Text() const { return fText; }

 private:
  std::string fConverted;
  std::string_view fText;
};

// A list of texts, normally each of the form name=value. An invalid index reads as an empty text
// and is ignored when writing. Names match as by XmlSameText.
class TXmlUTF8StringList {
 public:
  TXmlUTF8StringList() = default;
  explicit TXmlUTF8StringList(std::vector<std::string> items) : fItems(std::move(items)) {}

  int Count() const { return static_cast<int>(fItems.size()); }
  bool HasIndex(int index) const { return index >= 0 && index < Count(); }
  int Add(std::string item);  // returns its index
  void Clear() { fItems.clear(); }
  void Delete(int index);
  void Exchange(int index1, int index2);

  std::string_view Items(int index) const;
  void SetItems(int index, std::string item);

  // What stands before and after the item's first "="; both are empty when it has none.
  std::string_view Names(int index) const;
  std::string_view ValueAt(int index) const;

  int IndexOfName(std::string_view name) const;  // -1 when absent
  std::string_view Values(std::string_view name) const;
  void SetValues(std::string_view name, std::string_view value);  // an empty value deletes the item

  static std::string Pair(std::string_view name, std::string_view value);

  // Every item followed by CR LF.
  std::string Text() const;

 private:
  std::vector<std::string> fItems;
};

class TXmlUTF8StringStream : public platform::MemoryStream {
 public:
  using MemoryStream::MemoryStream;

  // The whole content; leaves the position at the end.
  std::string DataString();
};

// Collects bytes. Positions are 1-based, and what lies outside the text reads as empty or zero.
class TXmlStringBuilder {
 public:
  void AddChar(char c) { fData += c; }
  void AddString(std::string_view text) { fData += text; }
  void Clear() { fData.clear(); }

  size_t Length() const { return fData.size(); }
  const std::string& Value() const { return fData; }
  std::string StringCopy(size_t first, size_t length) const {
    return HasPosition(first) ? fData.substr(first - 1, length) : "";
  }
  char GetData(size_t position) const { return HasPosition(position) ? fData[position - 1] : '\0'; }

 private:
  bool HasPosition(size_t position) const { return position >= 1 && position <= Length(); }

  std::string fData;
};

// Strings and streams

constexpr bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool IsQuote(char c) { return c == '"' || c == '\''; }

// The 1-based position of `pattern`; 0 when it is absent or empty.
size_t XmlPos(std::string_view pattern, std::string_view text);
// Works from left to right, and does not search what it has put in.
std::string XmlReplaceAll(std::string_view text, std::string_view from, std::string_view to);
inline void XmlAppendByte(std::string& text, char byte) { text += byte; }
// These raise EWriteError unless the stream takes every byte. `offset` lies within `buffer`.
void XmlStreamWrite(platform::Stream& stream, std::string_view buffer, size_t offset, size_t count);
void XmlStreamWriteText(platform::Stream& stream, std::string_view text);
std::string XmlAnsiToUtf8(std::string_view ansi);

// Escaping and quoting

std::string XmlEscape(std::string_view text);
// Raises the general exception for a zero character, which no XML text can hold. The message names
// the node that was to hold `text`.
void XmlRequireNoZero(std::string_view text, std::string_view nodeName);
// Resolves the five predefined entities and character references from 1 to 65534. Any other
// reference stays as written.
std::string XmlUnescape(std::string_view text);
// In double quotes, or in single ones when the text holds a double quote.
std::string XmlQuote(std::string_view text);
std::string_view XmlUnquote(std::string_view text);

// Trimming, comparing and splitting. Letter case counts except for the letters A to Z.

constexpr std::string_view XmlTrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}
std::string_view XmlTrim(std::string_view text);
// The 1-based positions from `first` up to, but without, `last`.
struct TextRange {
  size_t first;
  size_t last;

  bool operator==(const TextRange&) const = default;
};
// The part of `range` that lies in `text`, trimmed; nothing when it holds only blanks.
std::optional<TextRange> XmlTrimRange(std::string_view text, TextRange range);
std::string XmlStripBlanks(std::string_view text);
// Whether `pattern` stands in `text` at the 1-based position `start`.
bool XmlMatchText(std::string_view pattern, std::string_view text, size_t start = 1);
bool XmlSameText(std::string_view a, std::string_view b);
// Orders by UTF-16 code units: negative, zero or positive.
int XmlCompareText(std::string_view a, std::string_view b);
// What stands before the first blank outside quotes.
std::string_view XmlFirstToken(std::string_view text);
// Splits at blanks outside quotes, and drops the blanks around the "=" of name="value".
TXmlUTF8StringList XmlSplitAttributes(std::string_view text);
// Puts `separator` before every `interval` bytes, and at the end.
std::string XmlBreakLines(std::string_view text, std::string_view separator, int interval);

// Booleans and numbers

// By the first character: 1, T or Y; 0, F or N. XmlTextToBool raises for anything else.
std::optional<bool> XmlParseBool(std::string_view text);
bool XmlTextToBool(std::string_view text);
std::string XmlBoolToText(bool value);

std::string XmlIntToText(int32_t value);
std::string XmlInt64ToText(int64_t value);
// Raise EConvertError where platform::ParseInt gives nothing.
int32_t XmlTextToInt(std::string_view text);
int64_t XmlTextToInt64(std::string_view text);

// Leading spaces, a sign, a decimal number with "." or ",", and an exponent.
std::optional<double> XmlParseFloat(std::string_view text);
// Writes no leading zero: ".5". Raises unless the value is finite and the digits are 1 to 9.
std::string XmlFloatToText(double value, int significantDigits, bool allowScientific);

// Dates, as yyyy-mm-dd or yyyy-mm-ddThh:nn:ss.zzz with "Z" or an offset

// UTC minus local time.
std::chrono::minutes XmlLocalBias();

// The time is written as it is, never converted. With a bias other than zero the text names that
// zone, otherwise it ends in "Z".
std::string XmlDateTimeToText(platform::DateTime time, std::chrono::minutes bias);
std::string XmlDateTimeToText(platform::DateTime time, bool useLocalBias);

// With a bias the result is converted to that zone, and a text without an offset counts as UTC;
// without one the text's zone is ignored. Raises EConvertError.
platform::DateTime XmlTextToDateTime(std::string_view text, std::chrono::minutes bias);
platform::DateTime XmlTextToDateTime(std::string_view text, bool useLocalBias);
platform::DateTime XmlTextToDateTimeDef(std::string_view text, platform::DateTime fallback,
                                        bool useLocalBias);

// Bytes as text

std::string XmlBase64Encode(std::string_view bytes);
// The first `count` bytes; raises EFilerError when the text is too short for them. A character
// outside the alphabet counts as zero bits.
std::string XmlBase64Decode(std::string_view text, size_t count);

std::string XmlHexEncode(std::string_view bytes);
// At most `count` bytes; stops at the first pair that is not two hexadecimal digits.
std::string XmlHexDecode(std::string_view text, size_t count);

}  // namespace xml
