/*
 * Recognizes an encoding by comparing the first bytes of a text with a table of signatures, and
 * converts between the supported encodings and UTF-8. The same table supplies the marks for
 * writing. ANSI and 16-bit text is encoded by way of UTF-16, and Reordered adapts the byte order
 * at the edge, so the other steps see little-endian units only.
 */
#include "xml/XmlTreeEncoding.h"

#include <utility>

#include "Brask/QM_UTF8StringUtils.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "xml/XmlTreeMessages.h"
#include "xml/XmlTreeText.h"

namespace xml {
namespace {

using namespace std::string_view_literals;

// The first row that matches holds.
constexpr struct {
  // Longer marks stand before the shorter ones they begin with: were FF FE tried before FF FE 00
  // 00, UCS-4 would be taken for UTF-16.
  std::string_view pattern;
  TStringEncodingType encoding;
  bool isMark;
} kSignatures[] = {
    {"\x00\x00\xFE\xFF"sv, seUCS4BE, true},
    {"\xFF\xFE\x00\x00"sv, seUCS4LE, true},
    {"\x00\x00\xFF\xFE"sv, seUCS4_2143, true},
    {"\xFE\xFF\x00\x00"sv, seUCS4_3412, true},
    {"\xFE\xFF"sv, seUTF16BE, true},
    {"\xFF\xFE"sv, seUTF16LE, true},
    {brask::kUTF8BOM, seUTF8, true},
    {"\0\0\0<"sv, seUCS4BE, false},
    {"<\0\0\0"sv, seUCS4LE, false},
    {"\0\0<\0"sv, seUCS4_2143, false},
    {"\0<\0\0"sv, seUCS4_3412, false},
    {"\0<\0?"sv, seUTF16BE, false},
    {"<\0?\0"sv, seUTF16LE, false},
    {"<?xm"sv, seAnsi, false},
    {"\x4C\x6F\xA7\x94"sv, seEBCDIC, false},
};

// From the byte order of the encoding to little-endian, or back.
std::string Reordered(std::string_view units, TStringEncodingType encoding) {
  std::string bytes(units);
  if (IsBigEndian16Bit(encoding)) {
    // The bytes 00 3C become 3C 00, and a second pass restores them, so one function serves both
    // directions. An odd byte at the end stays in place.
    for (size_t i = 1; i < bytes.size(); i += 2) std::swap(bytes[i - 1], bytes[i]);
  }
  return bytes;
}

}  // namespace

DetectedEncoding DetectEncoding(std::string_view bytes) {
  for (const auto& row : kSignatures) {
    // A text that is shorter than the pattern matches as far as it goes.
    const std::string_view head = bytes.substr(0, row.pattern.size());
    // Only a mark counts towards the length. The other rows match the text itself, which the
    // parser still has to see.
    if (row.pattern.starts_with(head)) return {row.encoding, row.isMark ? head.size() : 0};
  }
  return {seAnsi, 0};
}

std::string_view ByteOrderMarkToWrite(TStringEncodingType encoding) {
  for (const auto& row : kSignatures) {
    // UTF-8 has a mark in the table for detection, but is passed over here. An encoding without a
    // mark row, such as se16BitLE, also gives an empty view.
    if (row.encoding == encoding && row.isMark && encoding != seUTF8) return row.pattern;
  }
  return {};
}

bool Is16Bit(TStringEncodingType encoding) {
  return encoding == se16BitLE || encoding == seUTF16LE || IsBigEndian16Bit(encoding);
}

bool IsBigEndian16Bit(TStringEncodingType encoding) {
  return encoding == se16BitBE || encoding == seUTF16BE;
}

void RequireSupported(TStringEncodingType encoding) {
  if (encoding != seAnsi && encoding != seUTF8 && !Is16Bit(encoding)) {
    throw platform::EStreamError(kUnsupportedEncoding);
  }
}

std::string DecodeText(std::string_view bytes, TStringEncodingType encoding) {
  // Comes first, so that what is neither UTF-8 nor ANSI further down must be one of the 16-bit
  // kinds.
  RequireSupported(encoding);
  if (encoding == seUTF8) return std::string(bytes);
  if (encoding == seAnsi) return XmlAnsiToUtf8(bytes);
  return platform::Utf8(platform::Utf16FromBytes(Reordered(bytes, encoding)));
}

std::string EncodeText(std::string_view utf8, TStringEncodingType encoding) {
  RequireSupported(encoding);
  if (encoding == seUTF8) return std::string(utf8);
  const std::u16string text = platform::Utf16(utf8);
  if (encoding == seAnsi) return platform::Utf16ToAnsi(text);
  return Reordered(platform::BytesOf(text), encoding);
}

void SaveUtf8File(std::u16string_view fileName, std::string_view utf8) {
  platform::FileStream file(fileName, platform::FileMode::Create, platform::FileShare::Read);
  file.WriteBuffer(std::string(brask::kUTF8BOM).append(utf8));
}

}  // namespace xml
