#include "xml/XmlTreeStreams.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "xml/XmlTreeMessages.h"
#include "xml/XmlTreeText.h"

namespace xml {
namespace {

using platform::EStreamError;
using platform::SeekOrigin;
using platform::Stream;

// Fewer bytes only at the end of the stream.
std::string ReadUpTo(Stream& stream, size_t count) {
  std::string bytes(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    const size_t read = stream.Read(bytes.data() + filled, count - filled);
    if (read == 0) break;
    filled += read;
  }
  bytes.resize(filled);
  return bytes;
}

void WriteAll(Stream& stream, std::string_view bytes) {
  if (!bytes.empty() && stream.Write(bytes.data(), bytes.size()) < bytes.size()) {
    throw EStreamError(kCannotWriteOutput);
  }
}

// The bytes of the UTF-8 character that begins with `lead`.
size_t AnnouncedLength(char lead) {
  const auto byte = static_cast<uint8_t>(lead);
  if (byte < 0xC0 || byte > 0xF7) return 1;
  return byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// How many more bytes belong to the character whose first code unit is `unit`.
size_t BytesToFollow(std::string_view unit, TStringEncodingType encoding) {
  if (encoding == seUTF8) return AnnouncedLength(unit[0]) - 1;
  if (encoding == seAnsi) return 0;
  const auto highByte = static_cast<uint8_t>(unit[IsBigEndian16Bit(encoding) ? 0 : 1]);
  const bool isHighSurrogate = (highByte & 0xFC) == 0xD8;
  return isHighSurrogate ? 2 : 0;
}

}  // namespace

Stream& TXmlCodecStream::Underlying() const {
  if (!fStream) throw EStreamError(kStreamUnassigned);
  return *fStream;
}

void TXmlCodecStream::BeginReading() {
  if (fMode == umWrite) throw EStreamError(kCannotReadFromWriter);
  if (std::exchange(fMode, umRead) == umRead) return;

  const std::string signature = ReadUpTo(Underlying(), kSignatureLength);
  const DetectedEncoding detected = DetectEncoding(signature);
  fEncoding = detected.encoding;
  RequireSupported(fEncoding);
  fStream->Seek(-static_cast<int64_t>(signature.size() - detected.markLength), SeekOrigin::Current);
}

void TXmlCodecStream::BeginWriting() {
  if (fMode == umRead) throw EStreamError(kCannotWriteToReader);
  if (std::exchange(fMode, umWrite) == umWrite) return;

  RequireSupported(fEncoding);
  WriteAll(Underlying(), ByteOrderMarkToWrite(fEncoding));
}

size_t TXmlCodecStream::Read(void* buffer, size_t count) {
  BeginReading();
  if (count != 1) throw EStreamError(kCannotReadSeveral);
  const char byte = ReadByte();
  *static_cast<char*>(buffer) = byte;
  return byte == '\0' ? 0 : 1;
}

char TXmlCodecStream::ReadByte() {
  if (fBuffer.empty()) {
    fPosMin2 = std::exchange(fPosMin1, Underlying().Position());
    fBuffer = ReadCharacter(Underlying());
    if (fBuffer.empty()) return '\0';
  }
  const char byte = fBuffer.front();
  fBuffer.erase(0, 1);
  return byte;
}

size_t TXmlCodecStream::Write(const void* buffer, size_t count) {
  BeginWriting();
  WriteBuf(Underlying(), {static_cast<const char*>(buffer), count});
  return count;
}

int64_t TXmlCodecStream::Seek(int64_t offset, SeekOrigin origin) {
  if (fMode == umUnknown) throw EStreamError(kCannotSeekYet);
  if (origin == SeekOrigin::Beginning) return 0;
  if (offset == 0) {
    return origin == SeekOrigin::End ? Underlying().GetSize() : Underlying().Position();
  }
  if (origin != SeekOrigin::Current || fMode != umRead || (offset != -1 && offset != -2)) {
    throw EStreamError(kCannotSeek);
  }
  fBuffer.clear();
  Underlying().SetPosition(offset == -1 ? fPosMin1 : fPosMin2);
  return 0;
}

Stream& TXmlCodecStream::RawInput() {
  BeginReading();
  fBuffer.clear();
  return Underlying();
}

std::string TXmlUtf8Stream::ReadCharacter(Stream& source) {
  RequireSupported(Encoding());
  const size_t unitLength = Is16Bit(Encoding()) ? 2 : 1;
  std::string bytes = ReadUpTo(source, unitLength);
  if (bytes.size() < unitLength) return {};
  bytes += ReadUpTo(source, BytesToFollow(bytes, Encoding()));
  return DecodeText(bytes, Encoding());
}

void TXmlUtf8Stream::WriteBuf(Stream& target, std::string_view utf8) {
  if (Encoding() == seUTF8) return WriteAll(target, utf8);

  fUnwritten += utf8;
  size_t complete = 0;
  while (complete < fUnwritten.size()) {
    const size_t next = complete + AnnouncedLength(fUnwritten[complete]);
    if (next > fUnwritten.size()) break;
    complete = next;
  }
  WriteAll(target, EncodeText(std::string_view(fUnwritten).substr(0, complete), Encoding()));
  fUnwritten.erase(0, complete);
}

std::string_view TXmlBufferedReadStream::RestOfPage() {
  if (fPosition < 0) return {};
  constexpr auto kPageSize = static_cast<int64_t>(kXmlPageSize);
  const int64_t offset = fPosition % kPageSize;
  if (const int64_t start = fPosition - offset; start != fPageStart) {
    const int64_t size = std::clamp<int64_t>(fStream.GetSize() - start, 0, kPageSize);
    fStream.SetPosition(start);
    fBuffer = ReadUpTo(fStream, size);
    fPageStart = start;
  }
  return std::string_view(fBuffer).substr(std::min<size_t>(offset, fBuffer.size()));
}

size_t TXmlBufferedReadStream::Read(void* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    const size_t copied = RestOfPage().copy(static_cast<char*>(buffer) + total, count - total);
    if (copied == 0) break;
    total += copied;
    fPosition += static_cast<int64_t>(copied);
  }
  return total;
}

size_t TXmlBufferedReadStream::Write(const void* /*buffer*/, size_t /*count*/) {
  throw EStreamError(kCannotWriteToReader);
}

int64_t TXmlBufferedReadStream::Seek(int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Beginning: fPosition = offset; break;
    case SeekOrigin::Current: fPosition += offset; break;
    case SeekOrigin::End: fPosition = fStream.GetSize() + offset; break;
  }
  return fPosition;
}

TXmlBufferedWriteStream::~TXmlBufferedWriteStream() {
  if (fBuffer.empty()) return;
  try {
    WriteOut();
  } catch (const std::exception& error) {
    // An owner that called Flush has heard of the failure already.
    if (fFlushedSinceWrite) return;
    try {
      brask::LogProgrammerError(
          platform::Format(u"TXmlBufferedWriteStream freed without Flush lost %d bytes: %s",
                           fBuffer.size(), platform::MessageOf(error)));
    } catch (const std::bad_alloc&) {
      // There is nowhere to say so.
    }
  }
}

size_t TXmlBufferedWriteStream::Read(void* /*buffer*/, size_t /*count*/) {
  throw EStreamError(kCannotReadFromWriter);
}

size_t TXmlBufferedWriteStream::Write(const void* buffer, size_t count) {
  for (std::string_view rest(static_cast<const char*>(buffer), count); !rest.empty();) {
    const std::string_view piece = rest.substr(0, kXmlPageSize - fBuffer.size());
    fBuffer += piece;
    fPosition += std::ssize(piece);
    fFlushedSinceWrite = false;
    rest.remove_prefix(piece.size());
    if (fBuffer.size() == kXmlPageSize) WriteOut();
  }
  return count;
}

int64_t TXmlBufferedWriteStream::Seek(int64_t offset, SeekOrigin origin) {
  if (offset != (origin == SeekOrigin::Beginning ? fPosition : 0)) throw EStreamError(kCannotSeek);
  return fPosition;
}

void TXmlBufferedWriteStream::Flush() {
  fFlushedSinceWrite = true;
  WriteOut();
}

void TXmlBufferedWriteStream::WriteOut() {
  while (!fBuffer.empty()) {
    const size_t taken = std::min(fStream.Write(fBuffer.data(), fBuffer.size()), fBuffer.size());
    if (taken == 0) throw EStreamError(kCannotWriteOutput);
    fBuffer.erase(0, taken);
  }
}

std::optional<char> TXmlSurplusReader::ReadChar() {
  char c = '\0';
  if (fSurplus.empty()) return fStream.Read(&c, 1) == 1 ? std::optional(c) : std::nullopt;
  c = fSurplus.front();
  fSurplus.erase(0, 1);
  return c;
}

std::optional<char> TXmlSurplusReader::ReadCharSkipBlanks() {
  std::optional<char> c = ReadChar();
  while (c && IsBlank(*c)) c = ReadChar();
  return c;
}

}  // namespace xml
