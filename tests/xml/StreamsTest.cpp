/*
 * Exercises the streams between stored bytes and the XML parser, with memory streams in place of
 * files. The codec finds out the encoding from the first bytes and hands on UTF-8, or turns UTF-8
 * into the chosen encoding when writing; its first use settles the direction. The buffered streams
 * collect bytes into pages, so a failing target is noticed at Flush or when the writer is freed.
 * Two small disks that refuse bytes provoke those failures. The last tests check that a reader
 * takes no more than it needs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Failure.h"
#include "support/Fixtures.h"
#include "xml/XmlTree.h"

namespace {

using namespace xml;
using namespace std::literals;
using platform::EStreamError;
using platform::MemoryStream;
using platform::SeekOrigin;

// Reads one byte per call because the codec refuses larger reads. Stops at the end of the stream
// or at the limit.
std::string ReadBytewise(platform::Stream& stream, size_t limit = SIZE_MAX) {
  std::string text;
  for (char c = 0; text.size() < limit && stream.Read(&c, 1) == 1;) text += c;
  return text;
}

// Reports zero bytes written instead of throwing, so it is the caller that has to notice the
// failure.
struct FullDisk : MemoryStream {
  size_t Write(const void* /*buffer*/, size_t /*count*/) override { return 0; }
};

// Takes `room` bytes more, and then none, however they are offered.
struct FillingDisk : MemoryStream {
  size_t Write(const void* buffer, size_t count) override {
    const size_t taken = std::min(count, room);
    room -= taken;
    return MemoryStream::Write(buffer, taken);
  }
  size_t room = 0;
};

TEST(XmlCodec, DetectsTheEncodingAndDeliversUtf8) {
  // Without a byte order mark, zero bytes among the first four show UTF-16 and its byte order;
  // otherwise the text counts as ANSI, where 0x80 is the euro sign. A mark is not delivered as
  // text, and a zero character ends it, so the x after it is never read.
  const struct {
    std::string_view bytes;
    TStringEncodingType encoding;
    std::string_view text;
  } cases[] = {
      {"<a>\x80", seAnsi, "<a>€"},
      {"<?xml", seAnsi, "<?xml"},
      {"\xEF\xBB\xBF<é\0x"sv, seUTF8, "<é"},
      {"\xFF\xFE<\0\x3D\xD8\0\xDE"sv, seUTF16LE, "<\U0001F600"},
      {"\xFE\xFF\0<\xD8\x3D\xDE\0"sv, seUTF16BE, "<\U0001F600"},
      {"<\0?\0"sv, seUTF16LE, "<?"},
      {"\0<\0?"sv, seUTF16BE, "<?"},
  };
  for (const auto& c : cases) {
    MemoryStream source{std::string(c.bytes)};
    TXmlUtf8Stream codec(&source);
    EXPECT_EQ(ReadBytewise(codec), c.text);
    EXPECT_EQ(codec.Encoding(), c.encoding) << c.text;
  }
}

TEST(XmlCodec, RejectsUnsupportedEncodingsAsLoadingDoes) {
  // FF FE followed by two zeros also begins like the mark of UTF-16LE, so the first four bytes
  // have to be looked at before two are taken as a mark.
  for (const std::string_view bytes : {""sv, "<"sv, "\xFF\xFE\0\0<\0\0\0"sv, "\0\0\xFE\xFF"sv,
                                       "\0\0<\0"sv, "\0<\0\0"sv, "\x4C\x6F\xA7\x94"sv}) {
    MemoryStream source{std::string(bytes)};
    TXmlUtf8Stream codec(&source);
    EXPECT_EQ(FailureOf<EStreamError>([&] { ReadBytewise(codec); }), "Unsupported string encoding");
    EXPECT_EQ(FailureOf<EStreamError>([&] { TUtf8XmlDocument().LoadFromStream(source); }),
              "Unsupported string encoding");
  }
}

TEST(XmlCodec, StepsBackOverWholeCharacters) {
  MemoryStream source("\xEF\xBB\xBF\U0001F600<é");
  TXmlUtf8Stream codec(&source);
  EXPECT_EQ(ReadBytewise(codec, 5), "\U0001F600<");
  // Positions count bytes of the source with its mark: 3 for the mark, 4 for the emoji and 1 for
  // the bracket.
  EXPECT_EQ(codec.Position(), 8);
  EXPECT_EQ(codec.GetSize(), 10);
  // The offset counts characters, not bytes. Two back from here passes the bracket and the four
  // bytes of the emoji.
  codec.Seek(-2, SeekOrigin::Current);
  EXPECT_EQ(ReadBytewise(codec, 6), "\U0001F600<\xC3");
  // Only the first byte of é has been read. One step back returns to its beginning, so that the
  // character is delivered whole.
  codec.Seek(-1, SeekOrigin::Current);
  EXPECT_EQ(ReadBytewise(codec), "é");
}

TEST(XmlCodec, WritesEachEncodingFromPiecesOfCharacters) {
  // The two seUTF16 encodings begin with a mark, the two se16Bit ones do not, and neither does
  // UTF-8. A character that ANSI lacks becomes a question mark.
  const struct {
    TStringEncodingType encoding;
    std::string_view text, bytes;
  } cases[] = {
      {seUTF8, "a€", "a€"},
      {seAnsi, "a€\u4E2D", "a\x80?"},
      {seUTF16LE, "a\U0001F600", "\xFF\xFE\x61\0\x3D\xD8\0\xDE"sv},
      {seUTF16BE, "a\U0001F600", "\xFE\xFF\0\x61\xD8\x3D\xDE\0"sv},
      {se16BitLE, "€", "\xAC\x20"},
      {se16BitBE, "€", "\x20\xAC"},
  };
  for (const auto& c : cases) {
    MemoryStream target;
    TXmlUtf8Stream codec(&target);
    codec.SetEncoding(c.encoding);
    // Pieces of two bytes cut through characters: "a€" arrives as 61 E2 and 82 AC. The codec has
    // to hold the unfinished part until the rest comes.
    for (size_t i = 0; i < c.text.size(); i += 2) codec.WriteBuffer(c.text.substr(i, 2));
    EXPECT_EQ(target.Bytes(), c.bytes);
  }
}

TEST(XmlCodec, NamesEachMisuse) {
  const auto failure = [](const auto& action) { return FailureOf<EStreamError>(action); };
  char buffer[2];
  MemoryStream source("<a/>");
  TXmlUtf8Stream reader(&source);
  EXPECT_EQ(failure([&] { reader.Position(); }),
            "Cannot seek before reading or writing in conversion stream");
  // Although refused, this read opens the codec for reading, which is why the write after it is
  // told so. The failed write further down settles the other direction in the same way.
  EXPECT_EQ(failure([&] { reader.Read(buffer, 2); }),
            "Cannot read multiple chars from conversion stream at once");
  EXPECT_EQ(failure([&] { reader.Write("x", 1); }),
            "Cannot write to an UTF stream opened for reading");
  EXPECT_EQ(failure([&] { reader.Seek(-3, SeekOrigin::Current); }),
            "Cannot perform seek on codec stream");
  EXPECT_EQ(failure([&] { TXmlUtf8Stream(nullptr).Read(buffer, 1); }),
            "Encoding stream unassigned");

  FullDisk disk;
  TXmlUtf8Stream writer(&disk);
  EXPECT_EQ(failure([&] { writer.Write("x", 1); }), "Cannot write to output stream");
  EXPECT_EQ(failure([&] { writer.Read(buffer, 1); }),
            "Cannot read from a conversion stream opened for writing");
}

TEST(XmlBufferedStreams, PassBytesOnAcrossPages) {
  // Appends its own length again and again, giving 0123456789101214 and so on. The content depends
  // on the place, so a lost, doubled or swapped page would show.
  std::string bytes;
  while (bytes.size() < 2 * kXmlPageSize + 100) bytes += std::to_string(bytes.size());

  MemoryStream file;
  TXmlBufferedWriteStream writer(file);
  writer.WriteBuffer(bytes.substr(0, 10));
  // Ten bytes do not fill a page, so nothing has reached the file yet.
  EXPECT_EQ(file.Bytes(), "");
  writer.WriteBuffer(bytes.substr(10));
  // The size includes the bytes that are still held back.
  EXPECT_EQ(writer.GetSize(), std::ssize(bytes));
  EXPECT_THROW(writer.SetPosition(0), EStreamError);
  writer.Flush();
  EXPECT_TRUE(file.Bytes() == bytes);

  TXmlBufferedReadStream reader(file);
  EXPECT_TRUE(reader.ReadToEnd() == bytes);
  // Starts three bytes before a page boundary, so the eight bytes come from two pages.
  reader.SetPosition(kXmlPageSize - 3);
  std::string piece(8, ' ');
  reader.ReadBuffer(piece.data(), piece.size());
  EXPECT_EQ(piece, bytes.substr(kXmlPageSize - 3, 8));
  // A position past the end is accepted and simply finds nothing to read.
  reader.Seek(5, SeekOrigin::End);
  EXPECT_EQ(reader.ReadToEnd(), "");
}

TEST(XmlBufferedStreams, AFailedFlushReachesTheCaller) {
  TXmlBufferedWriteStream writer(std::make_unique<FullDisk>());
  writer.WriteBuffer("x");
  EXPECT_EQ(FailureOf<EStreamError>([&] { writer.Flush(); }), "Cannot write to output stream");
}

// After a failed Flush only what the stream did not take is left to write, and the owner, who has
// heard of the failure, hears nothing more.
TEST(XmlBufferedStreams, AFailedFlushKeepsOnlyWhatWasNotWritten) {
  const test::LogCapture log;
  // The failed Flush has passed on "hel". When the writer is freed it tries the remaining "lo", of
  // which 100, 1 or 0 more bytes find room. Starting over from the whole buffer would give
  // "helhello".
  const struct {
    size_t roomAfterFailure;
    std::string bytes;
  } cases[] = {{100, "hello"}, {1, "hell"}, {0, "hel"}};
  for (const auto& c : cases) {
    FillingDisk disk;
    disk.room = 3;
    {
      TXmlBufferedWriteStream writer(disk);
      writer.WriteBuffer("hello");
      EXPECT_EQ(FailureOf<EStreamError>([&] { writer.Flush(); }), "Cannot write to output stream");
      disk.room = c.roomAfterFailure;
    }
    EXPECT_EQ(disk.Bytes(), c.bytes);
  }
  FillingDisk disk;
  disk.room = 3;
  TXmlBufferedWriteStream writer(disk);
  writer.WriteBuffer("hello");
  EXPECT_THROW(writer.Flush(), EStreamError);
  disk.room = 2;
  // A second Flush goes on with "lo" and succeeds, so a caller can make room and try again.
  writer.Flush();
  EXPECT_EQ(disk.Bytes(), "hello");
  // Bytes were lost in two of the cases above, but their owner had already caught the exception.
  EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}

TEST(XmlBufferedStreams, WriteTheRestWhenFreedAndSayWhenThatFails) {
  const test::LogCapture log;
  MemoryStream file;
  {
    TXmlBufferedWriteStream flushed(file);
    flushed.WriteBuffer("ab");
    flushed.Flush();
    // Declared last and therefore freed first, though "ab" is already in the file by then.
    TXmlBufferedWriteStream unflushed(file);
    unflushed.WriteBuffer("cde");
    // The temporary is freed at the end of this statement. A destructor cannot hand the failure to
    // a caller, so it goes to the log with the number of bytes lost.
    TXmlBufferedWriteStream(std::make_unique<FullDisk>()).WriteBuffer("fghi");
  }
  EXPECT_EQ(file.Bytes(), "abcde");
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{
                "ERROR/#FF0000 Programmer Error·TXmlBufferedWriteStream freed without Flush lost 4 "
                "bytes: Cannot write to output stream"});
}

TEST(XmlSurplusReader, ReadsItsSurplusFirst) {
  TXmlUTF8StringStream source("\n b ");
  TXmlSurplusReader reader(source);
  reader.SetSurplus("a ");
  EXPECT_EQ(reader.ReadChar(), 'a');
  // Skipping blanks runs on from the surplus into the source: the blank after a, then the line
  // break and the blank before b.
  EXPECT_EQ(reader.ReadCharSkipBlanks(), 'b');
  EXPECT_EQ(reader.ReadCharSkipBlanks(), std::nullopt);
}

TEST(XmlNodeStreams, EachReadTakesOneNode) {
  MemoryStream plain("<a>é</a> <b/>x");
  // The same text as UTF-16, so that each expected node is checked once on plain bytes and once
  // through the codec.
  MemoryStream utf16("\xFF\xFE" + EncodeText(plain.Bytes(), seUTF16LE));
  TXmlUtf8Stream codec(&utf16);
  for (platform::Stream* stream : std::initializer_list<platform::Stream*>{&plain, &codec}) {
    TUtf8XmlNode node(nullptr);
    // A read that took bytes beyond its node would spoil the next one. The x that remains is no
    // element, so the third read uses it up and leaves the node without a name.
    for (const char* expected : {"<a>é</a>", "<b></b>", "<></>"}) {
      node.ReadFromStream(*stream);
      EXPECT_EQ(node.WriteToString(), expected);
    }
    EXPECT_EQ(stream->Position(), stream->GetSize());
  }
}

}  // namespace
