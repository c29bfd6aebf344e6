// Finds the encoding of an XML text, and converts between it and UTF-8. Safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace xml {

// ANSI, UTF-8 and the four 16-bit kinds can be read and written; the others are only recognized.
enum class TStringEncodingType : uint8_t {
  seAnsi,
  seUCS4BE,
  seUCS4LE,
  seUCS4_2143,
  seUCS4_3412,
  se16BitBE,
  se16BitLE,
  seUTF8,
  seUTF16BE,
  seUTF16LE,
  seEBCDIC
};
using enum TStringEncodingType;

// A handler for characters lost in a conversion. None of the conversions here calls it.
using TUnicodeLossEvent = std::function<void()>;

struct DetectedEncoding {
  TStringEncodingType encoding;
  size_t markLength;  // of the byte-order mark; 0 without one
};

inline constexpr size_t kSignatureLength = 4;

// By the first kSignatureLength bytes; ANSI when they say nothing.
DetectedEncoding DetectEncoding(std::string_view bytes);

// The mark with which a text in `encoding` is written: none for UTF-8.
std::string_view ByteOrderMarkToWrite(TStringEncodingType encoding);

bool Is16Bit(TStringEncodingType encoding);
bool IsBigEndian16Bit(TStringEncodingType encoding);

// These raise EStreamError for an encoding that is only recognized. A character that the ANSI code
// page lacks becomes "?".
void RequireSupported(TStringEncodingType encoding);
std::string DecodeText(std::string_view bytes, TStringEncodingType encoding);
std::string EncodeText(std::string_view utf8, TStringEncodingType encoding);

// Writes the UTF-8 byte-order mark and the text. Unlike brask::WriteStringToFileUTF8 it empties an
// existing file and does not remove it, so the file keeps its access rights.
void SaveUtf8File(std::u16string_view fileName, std::string_view utf8);

}  // namespace xml
