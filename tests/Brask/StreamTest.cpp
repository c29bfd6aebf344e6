/*
 * Checks the binary streams at their edges: fixed message blocks of 320 bytes, typed little-endian
 * values, byte strings with a length in front, and windows on shared memory. Most tests lay a
 * stream over a local string, so the bytes can be compared directly and the string's size sets
 * where the stream ends. The last tests turn to the named mutexes, events and mappings and how
 * they fail, are waited for and are released.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "Brask/bkStreams.h"
#include "Brask/bkSyncObjs.h"
#include "platform/Error.h"
#include "support/Fixtures.h"

namespace {

using namespace brask;
using namespace std::literals;
using namespace testing;
using platform::SeekOrigin;

// The stream works on the string's own bytes, so the string must outlive it and must not be
// resized meanwhile.
TbkCustomMemStream StreamOver(std::string& bytes) {
  return TbkCustomMemStream(std::as_writable_bytes(std::span(bytes)));
}

TEST(MessageBlock, IsLengthTextAndSpaces) {
  std::string expected = "\4\0H\0E\0L\0O\0"s;
  while (expected.size() < 320) expected += " \0"sv;
  // A block has 320 bytes, of which 2 hold the length; the remaining 318 have room for 159 UTF-16
  // units.
  const std::u16string longest(159, u'€');
  std::string bytes(640, '?');
  auto stream = StreamOver(bytes);

  EXPECT_TRUE(stream.WriteUnicodeString320(u"HELO"));
  EXPECT_TRUE(stream.WriteUnicodeString320(longest));
  EXPECT_EQ(bytes.substr(0, 320), expected);
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadUnicodeString320(), u"HELO");
  EXPECT_EQ(stream.ReadUnicodeString320(), longest);
}

TEST(MessageBlock, IsReportedUnlessWrittenWhole) {
  const test::LogCapture log;
  std::string bytes(100, '?');
  auto stream = StreamOver(bytes);

  // An empty text is refused quietly: nothing is written and nothing logged, whereas 160
  // characters, or 320 bytes, are logged and raised.
  EXPECT_FALSE(stream.WriteUnicodeString320(u""));
  EXPECT_THROW(stream.WriteUnicodeString320(std::u16string(160, u'x')), platform::EAssertionFailed);
  EXPECT_EQ(stream.Position(), 0);
  // Only 100 of the 320 bytes fit, which is logged. The next write moves 0 bytes; it also returns
  // false but adds no message.
  EXPECT_FALSE(stream.WriteUnicodeString320(u"takes 100 bytes"));
  EXPECT_FALSE(stream.WriteUnicodeString320(u"takes none"));
  EXPECT_THAT(log.Messages(), ElementsAre(HasSubstr("·WriteUnicodeString320: Longer than 318: xxx"),
                                          EndsWith("·Wrote other than 320/0: 100")));
}

TEST(MessageBlock, IsReadByItsFirstByteAndNeverPastItsEnd) {
  const test::LogCapture log;
  // The first block has length byte 0 followed by 0xFF, so an empty result shows that the second
  // byte is not consulted. The next block claims 255 characters and is limited to 159. The last
  // one is a byte short and raises.
  std::string bytes(3 * 320 - 1, '\xFF');
  bytes[0] = 0;
  auto stream = StreamOver(bytes);

  EXPECT_EQ(stream.ReadUnicodeString320(), u"");
  EXPECT_EQ(stream.ReadUnicodeString320().size(), 159U);
  EXPECT_THROW(stream.ReadUnicodeString320(), platform::EReadError);
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING ReadUnicodeString320: Length 0"));
}

TEST(TypedStream, WritesAndReadsLittleEndian) {
  const test::LogCapture log;
  // The values take 1, 4 and 4 + 2 bytes, which leaves 3 of 14: "tail" has no length in front and
  // is cut to "tai", and the integer after it finds no room.
  std::string bytes(14, '?');
  auto stream = StreamOver(bytes);
  stream.WriteByte(200);
  EXPECT_TRUE(stream.WriteInteger(-2));
  stream.WriteLBytes("xy");
  stream.WriteUTF8String("tail");
  EXPECT_EQ(bytes, "\xC8\xFE\xFF\xFF\xFF\2\0\0\0xytai"sv);
  EXPECT_FALSE(stream.WriteInteger(7));
  EXPECT_THAT(log.Messages(), ElementsAre(AllOf(StartsWith("ERROR WriteInteger; "),
                                                EndsWith("; could not stream 7"))));

  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadByte(), 200);
  // The integer -2 written above is read here as a length; a negative length gives an empty result
  // and uses up just its four bytes.
  EXPECT_EQ(stream.ReadLBytes(), "");
  EXPECT_EQ(stream.ReadLBytes(), "xy");
  EXPECT_EQ(stream.ReadUTF8String(9), "tai");
  EXPECT_THROW(stream.ReadInteger(), platform::EReadError);
}

// A stream without position or size, as a connection is, that yields `bytes`.
class Pipe : public TbkStream {
 public:
  explicit Pipe(std::string bytes) : fBytes(std::move(bytes)) {}

  // Notes the largest request, so a test can see how much memory a reader was ready to fill. At
  // the end of the bytes it returns 0.
  size_t Read(void* buffer, size_t count) override {
    largestRead = std::max(largestRead, count);
    const size_t moved = fBytes.copy(static_cast<char*>(buffer), count, fDone);
    fDone += moved;
    return moved;
  }
  size_t Write(const void*, size_t) override { return 0; }
  // The -1 tells the reader that there is no position, so it cannot compare a length with what is
  // left.
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }

  size_t largestRead = 0;

 private:
  std::string fBytes;
  size_t fDone = 0;
};

// The length is given separately from the bytes so that a test can claim more than follows.
std::string WithLength(int32_t length, std::string_view bytes) {
  return std::string(reinterpret_cast<const char*>(&length), sizeof length) + std::string(bytes);
}

TEST(TypedStream, ALengthCostsNoMoreMemoryThanTheStreamGives) {
  std::string claim = WithLength(INT32_MAX, "abc");
  auto block = StreamOver(claim);
  // A stream that knows its size refuses the claim before reading: only the 4 length bytes are
  // consumed.
  EXPECT_THAT([&] { block.ReadLBytes(); }, testing::ThrowsMessage<platform::EReadError>(
                                               "ReadLBytes: length 2147483647, with 3 bytes left"));
  EXPECT_EQ(block.Position(), 4);

  Pipe overclaimed(claim);
  EXPECT_THROW(overclaimed.ReadLBytes(), platform::EReadError);
  // Without a known size the reader has to go in pieces: a buffer for the claimed 2 GiB would show
  // up here as one huge request.
  EXPECT_LT(overclaimed.largestRead, 1U << 20);

  const std::string text(300'000, 'x');
  // The bytes after the text must remain for the next read, so the last piece may not ask for more
  // than the length still lacks.
  Pipe exact(WithLength(static_cast<int32_t>(text.size()), text) + "rest");
  EXPECT_EQ(exact.ReadLBytes(), text);
  EXPECT_EQ(exact.ReadUTF8String(9), "rest");
}

TEST(SharedMem, AWindowKeepsToItsPartOfTheMapping) {
  const std::u16string name = test::UniqueName(u"mem");
  TSharedMem first(name, 8192);
  int removals = 0;
  TSharedMem second(name, 8192, [&](TSharedMem&) { ++removals; });
  EXPECT_TRUE(first.Creator());
  EXPECT_FALSE(second.Creator());
  first.Remove();
  second.Remove();
  EXPECT_EQ(removals, 1);

  // The window covers bytes 100 to 149 of the mapping. Seeking before its start stops at 0.
  TSharedMemSegmentStream window(first, 100, 50);
  EXPECT_EQ(window.Seek(-5, SeekOrigin::Beginning), 0);
  EXPECT_EQ(window.Seek(-4, SeekOrigin::End), 46);
  // From position 46 only 4 bytes fit, which leaves the position at 50; adding INT64_MAX to that
  // would overflow, so the seek is limited to INT32_MAX.
  EXPECT_EQ(window.Write("0123456789", 10), 4U);
  EXPECT_EQ(window.Seek(INT64_MAX, SeekOrigin::Current), INT32_MAX);
  EXPECT_EQ(window.Write("x", 1), 0U);
  EXPECT_EQ(window.ReadUTF8String(1), "");
  // Window position 46 is byte 146 of the mapping. The zero after "0123" shows that nothing was
  // written past the window.
  second.Stream().SetPosition(146);
  EXPECT_EQ(second.Stream().ReadBytes(5), "0123\0"sv);
  EXPECT_THROW(TSharedMemSegmentStream(first, 4097, 4096), platform::ERangeError);
}

TEST(NamedObjects, FailuresAreReportedAndRaised) {
  const test::LogCapture log;
  const std::u16string name = test::UniqueName(u"mem");
  // Windows keeps mappings, mutexes and events in one namespace, so this mapping makes a mutex or
  // event of the same name fail, as well as a larger mapping.
  const TSharedMem small(name, 16);
  EXPECT_THROW(TSharedMem(name, 1 << 20), platform::EOSError);
  EXPECT_THROW(TNamedMutex{name}, platform::EOSError);
  EXPECT_THROW(TNamedEvent(name, true, false), platform::EOSError);
  EXPECT_THAT(log.Messages(), ElementsAre(StartsWith("ERROR TSharedMem.MapMemory nil·"),
                                          StartsWith("ERROR TNamedMutex.Create·"),
                                          StartsWith("ERROR TNamedEvent.Create FHandle=0·")));
}

TEST(NamedObjects, WaitAnyLooksAtTheFirst64) {
  std::vector<std::unique_ptr<TNamedEvent>> events;
  std::vector<TNamedWaitObject*> objects;
  // Windows waits for at most 64 handles at once. The 65th event is signalled from the start, yet
  // the first wait finds nothing.
  for (int i = 0; i < 65; ++i) {
    objects.push_back(events.emplace_back(std::make_unique<TNamedEvent>(u"", true, i == 64)).get());
  }
  EXPECT_EQ(TNamedWaitObject::WaitAny(objects, 0), -1);
  events[63]->SetEvent();
  EXPECT_EQ(TNamedWaitObject::WaitAny(objects), 63);
}

TEST(NamedObjects, GuardsHoldTheirMutexForTheirScope) {
  TNamedMutex mutex(u"sharedmeminitialization.mtx");
  // Asks from another thread, since the owning thread would be let in again and prove nothing.
  const auto otherThreadGetsIt = [&](uint32_t timeoutMS) {
    bool taken = false;
    std::thread([&] {
      taken = mutex.WaitFor(timeoutMS);
      if (taken) mutex.Release();
    }).join();
    return taken;
  };
  for (int round = 0; round < 2; ++round) {
    {
      const SharedMemInitGuard guard;
      EXPECT_FALSE(otherThreadGetsIt(0));
    }
    // The second round checks that the guard works again after its shared state has been
    // finalized.
    FinalizeSyncObjs();
  }
  {
    const NamedMutexGuard guard(mutex);
    EXPECT_FALSE(otherThreadGetsIt(0));
  }
  // The long wait allows for another process that holds the mutex of this name for a moment.
  EXPECT_TRUE(otherThreadGetsIt(30000));
}

}  // namespace
