// Streams that stand between a file and UTF-8 text. They raise EStreamError. One thread at a time
// uses a stream, and a stream given by pointer or reference must outlive the one built on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Stream.h"
#include "xml/XmlTreeEncoding.h"

namespace xml {

enum class TXmlStreamModeType : uint8_t { umUnknown, umRead, umWrite };
using enum TXmlStreamModeType;

// Converts in one direction, which the first Read or Write fixes. The first Read detects the
// encoding and skips a byte-order mark; the first Write writes the mark of a UTF-16 encoding.
class TXmlCodecStream : public platform::Stream {
 public:
  explicit TXmlCodecStream(platform::Stream* stream) : fStream(stream) {}

  // Set it before the first Write.
  TStringEncodingType Encoding() const { return fEncoding; }
  void SetEncoding(TStringEncodingType encoding) { fEncoding = encoding; }

  const TUnicodeLossEvent& OnUnicodeLoss() const { return fOnUnicodeLoss; }
  void SetOnUnicodeLoss(TUnicodeLossEvent handler) { fOnUnicodeLoss = std::move(handler); }
  static constexpr bool WarningUnicodeLoss() { return false; }

  // `count` must be 1. A zero character ends the text.
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;

  // Tells the position and the size of the underlying stream, and when reading steps back by one
  // or two characters. Seeking from the beginning does nothing; any other move raises.
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;

  // For a reader that converts in bulk: the underlying stream, placed at the next character.
  platform::Stream& RawInput();

 protected:
  // The next character as UTF-8; empty at the end.
  virtual std::string ReadCharacter(platform::Stream& source) = 0;
  virtual void WriteBuf(platform::Stream& target, std::string_view utf8) = 0;

 private:
  platform::Stream& Underlying() const;
  void BeginReading();
  void BeginWriting();
  char ReadByte();

  platform::Stream* fStream;
  TStringEncodingType fEncoding = seAnsi;
  TXmlStreamModeType fMode = umUnknown;
  std::string fBuffer;   // what is left of the character being handed out
  int64_t fPosMin1 = 0;  // where the last character began
  int64_t fPosMin2 = 0;  // and the one before it
  TUnicodeLossEvent fOnUnicodeLoss;
};

class TXmlUtf8Stream final : public TXmlCodecStream {
 public:
  using TXmlCodecStream::TXmlCodecStream;

 private:
  std::string ReadCharacter(platform::Stream& source) override;
  void WriteBuf(platform::Stream& target, std::string_view utf8) override;

  std::string fUnwritten;  // the beginning of a character whose end has not arrived
};

inline constexpr size_t kXmlPageSize = 65536;

// Reads a page at a time, starting at the beginning of the underlying stream. Write raises.
class TXmlBufferedReadStream final : public platform::Stream {
 public:
  explicit TXmlBufferedReadStream(platform::Stream& stream) : fStream(stream) {}
  explicit TXmlBufferedReadStream(std::unique_ptr<platform::Stream> owned)
      : fOwned(std::move(owned)), fStream(*fOwned) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;

 private:
  std::string_view RestOfPage();

  std::unique_ptr<platform::Stream> fOwned;
  platform::Stream& fStream;
  std::string fBuffer;
  int64_t fPageStart = -1;
  int64_t fPosition = 0;
};

// Writes a page at a time. Read raises, and Seek only tells how many bytes were accepted.
//
// Flush writes what is left and raises when the stream does not take it; the bytes that the stream
// did take are gone from the buffer, so a second Flush goes on where the first stopped. The
// destructor writes what is left too. It can only log a failure, and does so as a programmer error
// when the owner has written since it last called Flush: an owner that must know calls Flush.
class TXmlBufferedWriteStream final : public platform::Stream {
 public:
  explicit TXmlBufferedWriteStream(platform::Stream& stream) : fStream(stream) {}
  explicit TXmlBufferedWriteStream(std::unique_ptr<platform::Stream> owned)
      : fOwned(std::move(owned)), fStream(*fOwned) {}
  ~TXmlBufferedWriteStream() override;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;
  void Flush();

 private:
  void WriteOut();

  std::unique_ptr<platform::Stream> fOwned;
  platform::Stream& fStream;
  std::string fBuffer;
  int64_t fPosition = 0;
  bool fFlushedSinceWrite = false;
};

// Reads single bytes: first those of its surplus, then the stream's. Nothing at the end.
class TXmlSurplusReader {
 public:
  explicit TXmlSurplusReader(platform::Stream& stream) : fStream(stream) {}

  const std::string& Surplus() const { return fSurplus; }
  void SetSurplus(std::string_view surplus) { fSurplus = surplus; }

  std::optional<char> ReadChar();
  std::optional<char> ReadCharSkipBlanks();

 private:
  platform::Stream& fStream;
  std::string fSurplus;
};

}  // namespace xml
