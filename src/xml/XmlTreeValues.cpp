// A node's value, its children's values and its attributes as typed values.
#include <algorithm>

#include "platform/Error.h"
#include "platform/Text.h"
#include "xml/XmlTreeDocument.h"
#include "xml/XmlTreeMessages.h"
#include "xml/XmlTreeNode.h"
#include "xml/XmlTreeWriter.h"

namespace xml {
namespace {

using platform::DateTime;

constexpr int kBinaryLineLength = 76;

const DocumentSettings& SettingsOf(const TUtf8XmlNode& node) {
  static const DocumentSettings kWithoutDocument{.binaryEncoding = xbeBinHex};
  return node.Document() ? node.Document()->Settings() : kWithoutDocument;
}

// The text form of each type, by the settings of the node.

std::string TextOf(const TUtf8XmlNode& /*node*/, bool value) { return XmlBoolToText(value); }
std::string TextOf(const TUtf8XmlNode& /*node*/, int32_t value) { return XmlIntToText(value); }
std::string TextOf(const TUtf8XmlNode& /*node*/, int64_t value) { return XmlInt64ToText(value); }
std::string TextOf(const TUtf8XmlNode& /*node*/, std::string_view value) {
  return std::string(value);
}

std::string TextOf(const TUtf8XmlNode& node, double value) {
  const DocumentSettings& settings = SettingsOf(node);
  return XmlFloatToText(value, settings.floatSignificantDigits, settings.floatAllowScientific);
}

std::string TextOf(const TUtf8XmlNode& node, DateTime value) {
  return XmlDateTimeToText(value, SettingsOf(node).useLocalBias);
}

std::string_view CapitalizedBool(bool value) { return value ? "True" : "False"; }

std::string DollarHex(int32_t value, int digits) {
  std::string bytes;
  for (const int shift : {24, 16, 8, 0}) bytes += static_cast<char>(value >> shift);
  std::string text = XmlHexEncode(bytes);
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  if (digits > std::ssize(text)) text.insert(0, digits - text.size(), '0');
  return "$" + text;
}

template <typename T>
T ReadChild(const TUtf8XmlNode& node, const TextArg& name, T (TUtf8XmlNode::*valueOr)(T) const,
            T fallback) {
  const TUtf8XmlNode* child = node.NodeByName(name);
  return child ? (child->*valueOr)(fallback) : fallback;
}

template <typename T>
void WriteChild(TUtf8XmlNode& node, const TextArg& name, T value, bool isDefault) {
  if (isDefault && !node.WriteOnDefault()) return;
  const std::string text = TextOf(node, value);  // may raise, so before the child is made
  XmlRequireNoZero(text, name.Text());
  node.NodeFindOrCreate(name)->SetValueAsString(text);
}

template <typename T>
void WriteAttribute(TUtf8XmlNode& node, const TextArg& name, T value, T fallback) {
  if (value == fallback && !node.WriteOnDefault()) return;
  if (const int index = node.AttributeIndexByname(name); index >= 0) {
    node.SetAttributeValue(index, TextOf(node, value));
  } else {
    node.AttributeAdd(name, TextOf(node, value));
  }
}

// `text` is without blanks.
size_t DecodedLength(std::string_view text, TBinaryEncodingType encoding) {
  if (text.size() % (encoding == xbeBinHex ? 2 : 4) != 0) {
    throw platform::EFilerError(kBadStreamLength);
  }
  if (encoding == xbeBinHex) return text.size() / 2;
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  return text.size() / 4 * 3 - padding;
}

std::string Decoded(std::string_view text, size_t count, TBinaryEncodingType encoding) {
  return encoding == xbeBinHex ? XmlHexDecode(text, count) : XmlBase64Decode(text, count);
}

std::string EncodedLines(const TUtf8XmlNode& node, std::string_view bytes,
                         TBinaryEncodingType encoding) {
  const std::string text = encoding == xbeBinHex ? XmlHexEncode(bytes) : XmlBase64Encode(bytes);
  return XmlBreakLines(text, NewLineAt(node), kBinaryLineLength);
}

TBinaryEncodingType BinaryStringEncoding(const TUtf8XmlNode& node) {
  return node.Document() ? xbeBase64 : xbeBinHex;
}

}  // namespace

std::string TUtf8XmlNode::ValueAsString() const {
  return UnescapeString(fElementType == xeNormal ? XmlTrim(fValue) : fValue);
}
void TUtf8XmlNode::SetValueDirect(const TextArg& value) {
  XmlRequireNoZero(value.Text(), fName);
  fValue = value.Text();
}
void TUtf8XmlNode::SetValueAsString(const TextArg& value) {
  XmlRequireNoZero(value.Text(), fName);
  fValue = XmlEscape(value.Text());
}
std::u16string TUtf8XmlNode::ValueAsUnicodeString() const {
  return platform::Utf16(ValueAsString());
}

bool TUtf8XmlNode::ValueAsBool() const { return XmlTextToBool(fValue); }
int32_t TUtf8XmlNode::ValueAsInteger() const { return XmlTextToInt(fValue); }
int64_t TUtf8XmlNode::ValueAsInt64() const { return XmlTextToInt64(fValue); }
double TUtf8XmlNode::ValueAsFloat() const {
  const std::optional<double> value = XmlParseFloat(fValue);
  if (!value) throw platform::Exception(kNotAFloat);
  return *value;
}
DateTime TUtf8XmlNode::ValueAsDateTime() const {
  return XmlTextToDateTime(ValueAsString(), SettingsOf(*this).useLocalBias);
}

void TUtf8XmlNode::SetValueAsBool(bool value) { fValue = TextOf(*this, value); }
void TUtf8XmlNode::SetValueAsInteger(int32_t value) { fValue = TextOf(*this, value); }
void TUtf8XmlNode::SetValueAsInt64(int64_t value) { fValue = TextOf(*this, value); }
void TUtf8XmlNode::SetValueAsFloat(double value) { fValue = TextOf(*this, value); }
void TUtf8XmlNode::SetValueAsDateTime(DateTime value) { fValue = TextOf(*this, value); }

bool TUtf8XmlNode::ValueAsBoolDef(bool fallback) const {
  if (fValue.empty() || platform::IsAsciiDigit(fValue.front())) return fallback;
  return XmlParseBool(fValue).value_or(fallback);
}
int32_t TUtf8XmlNode::ValueAsIntegerDef(int32_t fallback) const {
  return platform::ParseInt(fValue).value_or(fallback);
}
int64_t TUtf8XmlNode::ValueAsInt64Def(int64_t fallback) const {
  return platform::ParseInt64(fValue).value_or(fallback);
}
double TUtf8XmlNode::ValueAsFloatDef(double fallback) const {
  return XmlParseFloat(fValue).value_or(fallback);
}
DateTime TUtf8XmlNode::ValueAsDateTimeDef(DateTime fallback) const {
  return XmlTextToDateTimeDef(ValueAsString(), fallback, false);
}

bool TUtf8XmlNode::ReadBool(const TextArg& name, bool fallback) const {
  return ReadChild(*this, name, &TUtf8XmlNode::ValueAsBoolDef, fallback);
}
int32_t TUtf8XmlNode::ReadInteger(const TextArg& name, int32_t fallback) const {
  return ReadChild(*this, name, &TUtf8XmlNode::ValueAsIntegerDef, fallback);
}
int64_t TUtf8XmlNode::ReadInt64(const TextArg& name, int64_t fallback) const {
  return ReadChild(*this, name, &TUtf8XmlNode::ValueAsInt64Def, fallback);
}
double TUtf8XmlNode::ReadFloat(const TextArg& name, double fallback) const {
  return ReadChild(*this, name, &TUtf8XmlNode::ValueAsFloatDef, fallback);
}
DateTime TUtf8XmlNode::ReadDateTime(const TextArg& name, DateTime fallback) const {
  return ReadChild(*this, name, &TUtf8XmlNode::ValueAsDateTimeDef, fallback);
}
std::string TUtf8XmlNode::ReadString(const TextArg& name, const TextArg& fallback) const {
  const TUtf8XmlNode* child = NodeByName(name);
  return child ? child->ValueAsString() : std::string(fallback.Text());
}
std::u16string TUtf8XmlNode::ReadUnicodeString(const TextArg& name, const TextArg& fallback) const {
  return platform::Utf16(ReadString(name, fallback));
}

bool TUtf8XmlNode::WriteOnDefault() const { return SettingsOf(*this).writeOnDefault; }

void TUtf8XmlNode::WriteBool(const TextArg& name, bool value, bool fallback) {
  WriteChild(*this, name, CapitalizedBool(value), value == fallback);
}
void TUtf8XmlNode::WriteInteger(const TextArg& name, int32_t value, int32_t fallback) {
  WriteChild(*this, name, value, value == fallback);
}
void TUtf8XmlNode::WriteInt64(const TextArg& name, int64_t value, int64_t fallback) {
  WriteChild(*this, name, value, value == fallback);
}
void TUtf8XmlNode::WriteHex(const TextArg& name, int32_t value, int digits, int32_t fallback) {
  WriteChild(*this, name, DollarHex(value, digits), value == fallback);
}
void TUtf8XmlNode::WriteFloat(const TextArg& name, double value, double fallback) {
  WriteChild(*this, name, value, value == fallback);
}
void TUtf8XmlNode::WriteDateTime(const TextArg& name, DateTime value, DateTime fallback) {
  WriteChild(*this, name, value, value == fallback);
}
void TUtf8XmlNode::WriteString(const TextArg& name, const TextArg& value, const TextArg& fallback) {
  WriteChild(*this, name, value.Text(), value.Text() == fallback.Text());
}
void TUtf8XmlNode::WriteUnicodeString(const TextArg& name, const TextArg& value,
                                      const TextArg& fallback) {
  WriteString(name, value, fallback);
}

bool TUtf8XmlNode::ReadAttributeBool(const TextArg& name, bool fallback) const {
  return XmlParseBool(AttributeByName(name)).value_or(fallback);
}
int32_t TUtf8XmlNode::ReadAttributeInteger(const TextArg& name, int32_t fallback) const {
  return platform::ParseInt(AttributeByName(name)).value_or(fallback);
}
int64_t TUtf8XmlNode::ReadAttributeInt64(const TextArg& name, int64_t fallback) const {
  return platform::ParseInt64(AttributeByName(name)).value_or(fallback);
}
double TUtf8XmlNode::ReadAttributeFloat(const TextArg& name, double fallback) const {
  return XmlParseFloat(AttributeByName(name)).value_or(fallback);
}
DateTime TUtf8XmlNode::ReadAttributeDateTime(const TextArg& name, DateTime fallback) const {
  const std::string text = AttributeByName(name);
  return text.empty() ? fallback : XmlTextToDateTimeDef(text, fallback, false);
}
std::string TUtf8XmlNode::ReadAttributeString(const TextArg& name, const TextArg& fallback) const {
  const std::string text = AttributeByName(name);
  return text.empty() ? std::string(fallback.Text()) : text;
}

void TUtf8XmlNode::WriteAttributeBool(const TextArg& name, bool value, bool fallback) {
  WriteAttribute(*this, name, value, fallback);
}
void TUtf8XmlNode::WriteAttributeInteger(const TextArg& name, int32_t value, int32_t fallback) {
  WriteAttribute(*this, name, value, fallback);
}
void TUtf8XmlNode::WriteAttributeInt64(const TextArg& name, int64_t value, int64_t fallback) {
  WriteAttribute(*this, name, value, fallback);
}
void TUtf8XmlNode::WriteAttributeFloat(const TextArg& name, double value, double fallback) {
  WriteAttribute(*this, name, value, fallback);
}
void TUtf8XmlNode::WriteAttributeDateTime(const TextArg& name, DateTime value, DateTime fallback) {
  WriteAttribute(*this, name, value, fallback);
}
void TUtf8XmlNode::WriteAttributeString(const TextArg& name, const TextArg& value,
                                        const TextArg& fallback) {
  WriteAttribute(*this, name, value.Text(), fallback.Text());
}

TBinaryEncodingType TUtf8XmlNode::BinaryEncoding() const {
  return SettingsOf(*this).binaryEncoding;
}

void TUtf8XmlNode::SetBinaryEncoding(TBinaryEncodingType encoding) {
  if (fDocument) fDocument->SetBinaryEncoding(encoding);
}

size_t TUtf8XmlNode::BufferLength() const {
  return DecodedLength(XmlStripBlanks(fValue), BinaryEncoding());
}

std::string TUtf8XmlNode::BufferRead(size_t count) const {
  return Decoded(XmlStripBlanks(fValue), count, BinaryEncoding());
}

void TUtf8XmlNode::BufferWrite(std::string_view bytes) {
  fValue = EncodedLines(*this, bytes, BinaryEncoding());
}

std::string TUtf8XmlNode::BinaryString() const {
  const std::string text = XmlStripBlanks(fValue);
  const TBinaryEncodingType encoding = BinaryStringEncoding(*this);
  return Decoded(text, DecodedLength(text, encoding), encoding);
}

void TUtf8XmlNode::SetBinaryString(std::string_view bytes) {
  fValue = bytes.empty() ? "" : EncodedLines(*this, bytes, BinaryStringEncoding(*this));
}

}  // namespace xml
