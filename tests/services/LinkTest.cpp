// The link to the hub and the applications, under the real names of its kernel objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "Brask/bkMemConnection.h"
#include "Brask/bkShareB.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/ucAppInst.h"
#include "services/vlxpCover.h"
#include "services/vlxpUtilsBlocks.h"
#include "services/vlxpUtilsHub.h"
#include "services/vlxpUtilsPorts.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace {

using namespace services;
using brask::TEndpointSelection;
using brask::TSharedMemConnectionStream;
using platform::Concat;
using test::Eventually;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using Texts = std::vector<std::u16string>;

constexpr int32_t kPort = 7172;
constexpr std::u16string_view kPortName = u"Global\\vlmemport7172";
constexpr size_t kSegmentRoom = 4088;
constexpr uint32_t kPatientMS = 30000;
constexpr size_t kLongestPiece = brask::kMessageBlockSize - 1;

std::string Block(std::u16string_view text) {
  std::u16string units = Concat(static_cast<char16_t>(text.size()), text);
  units.resize(160, u' ');
  return std::string(platform::BytesOf(units));
}

Texts Numbered(int from, int to) {
  Texts texts;
  for (int i = from; i < to; ++i) texts.push_back(Concat(u"REPLY^ ", i));
  return texts;
}

std::string Blocks(const Texts& texts) {
  std::string bytes;
  for (const auto& text : texts) bytes += Block(text);
  return bytes;
}

// Writers that give up at a full segment or wait for room, and a reader that comes when it likes.
TEST(BlockAssembler, FindsEveryBlockThatWasWrittenWholeAndNoOther) {
  std::mt19937 random(5);
  for (const size_t longest : {3, 32, 159}) {
    BlockAssembler assembler;
    std::string segment, expected, received;
    size_t readTo = 0, torn = 0, reportedTorn = 0;
    const auto read = [&](size_t upTo) {
      if (upTo == readTo) return;
      const auto yield = assembler.Add(segment.substr(readTo, upTo - readTo), upTo == kSegmentRoom);
      received += yield.blocks;
      reportedTorn += yield.tornBytes;
      readTo = upTo;
      if (readTo == segment.size()) segment.resize(readTo = 0);
    };
    for (int i = 0; i < 20000; ++i) {
      std::u16string text(random() % (longest + 1), u'R');
      for (size_t at = 0; at < text.size(); ++at) text[at] = u" ^R5~\u20AC"[random() % 6];
      if (!text.empty() && text[0] == u' ') text[0] = u'5';
      const std::string block = Block(text);
      const size_t before = segment.size();
      const size_t fits = std::min(block.size(), kSegmentRoom - before);
      segment += block.substr(0, fits);
      if (fits == block.size()) {
        expected += block;
        // The reader may have measured the segment just before this write.
        if (random() % 16 == 0) read(random() % 2 == 0 ? before : segment.size());
        continue;
      }
      read(segment.size());
      if (random() % 2 == 0) {
        torn += fits;
      } else {
        segment += block.substr(fits);
        expected += block;
      }
    }
    read(segment.size());
    segment = Block(u"last");
    expected += segment;
    read(segment.size());
    EXPECT_TRUE(received == expected) << longest;
    EXPECT_EQ(reportedTorn, torn);
  }
}

// Against the plain rule for bytes that nobody tore: a block every 320 bytes. The texts hold what
// passes most easily for a length or for fill, and the reader comes after every write, now and
// then, or only when the segment is full.
TEST(BlockAssembler, CutsUntornBytesEvery320WhateverTheTextsHold) {
  std::mt19937 random(11);
  const auto unit = [&]() -> char16_t {
    switch (random() % 6) {
      case 0: return u' ';
      case 1: return 0;
      case 2: return static_cast<char16_t>(random() % 160);
      case 3: return static_cast<char16_t>(0x2000 + random() % 0x21);
      case 4: return u'A';
      default: return static_cast<char16_t>(random());
    }
  };
  for (const unsigned everyNth : {1, 7, 1000000}) {
    BlockAssembler assembler;
    std::string segment, expected, received;
    size_t readTo = 0, torn = 0;
    const auto read = [&](size_t upTo) {
      if (upTo == readTo) return;
      const auto yield = assembler.Add(segment.substr(readTo, upTo - readTo), upTo == kSegmentRoom);
      received += yield.blocks;
      torn += yield.tornBytes;
      readTo = upTo;
      if (readTo == segment.size()) segment.resize(readTo = 0);
    };
    for (int i = 0; i < 20000; ++i) {
      std::u16string text(random() % 160, u' ');
      const bool plain = random() % 4 == 0;  // all blanks, or one of a few units
      const char16_t only = unit();
      for (char16_t& c : text) c = plain ? only : unit();
      const std::string block = Block(text);
      expected += block;
      const size_t before = segment.size();
      const size_t fits = std::min(block.size(), kSegmentRoom - before);
      segment += block.substr(0, fits);
      if (fits < block.size()) {
        read(segment.size());
        segment += block.substr(fits);
      } else if (random() % everyNth == 0) {
        read(random() % 2 == 0 ? before : segment.size());
      }
    }
    read(segment.size());
    ASSERT_EQ(received.size(), expected.size()) << everyNth;
    for (size_t at = 0; at < expected.size(); at += brask::kMessageBlockSize) {
      ASSERT_EQ(
          received.compare(at, brask::kMessageBlockSize, expected, at, brask::kMessageBlockSize), 0)
          << "block " << at / brask::kMessageBlockSize << " with every " << everyNth;
    }
    EXPECT_EQ(torn, 0) << everyNth;
  }
}

// Whatever a text begins with, and however long it is, the length in front of it marks its block.
TEST(BlockAssembler, TakesEveryTextAsItWasSent) {
  const Texts texts = {u"1" + std::u16string(31, u'x'),
                       u"",
                       u"0",
                       u" ",
                       u"  two blanks first",
                       u"42^ 7^ ",
                       u"\u20AC",
                       u"~",
                       std::u16string(159, u'9'),
                       std::u16string(159, u' '),
                       u"a"};
  for (const std::u16string& text : texts) {
    const std::string three = Blocks({text, text, text});
    const BlockAssembler::Yield yield = BlockAssembler().Add(three, false);
    EXPECT_TRUE(yield.blocks == three) << platform::Utf8(text);
    EXPECT_EQ(yield.tornBytes, 0) << platform::Utf8(text);
  }

  // All of them in a row, read at a moment between two writes, or when the segment was full.
  const std::string all = Blocks(texts) + Blocks(texts);
  std::vector<size_t> cuts = {kSegmentRoom};
  for (size_t cut = 0; cut < all.size(); cut += brask::kMessageBlockSize) cuts.push_back(cut);
  for (const size_t cut : cuts) {
    BlockAssembler assembler;
    const std::string_view bytes(all);
    const auto first = assembler.Add(bytes.substr(0, cut), cut == kSegmentRoom);
    const auto rest = assembler.Add(bytes.substr(cut), false);
    EXPECT_TRUE(first.blocks + rest.blocks == all) << cut;
    EXPECT_EQ(first.tornBytes + rest.tornBytes, 0) << cut;
  }
}

TEST(BlockAssembler, SkipsARestWhoseStartAnEarlierReaderTook) {
  const std::string rest = Block(u"x").substr(248);
  const std::string twelve = Blocks(Numbered(0, 12));
  EXPECT_EQ(BlockAssembler().Add(rest + twelve, false).blocks, twelve);

  BlockAssembler assembler;
  const std::string next = Block(u"next");
  EXPECT_EQ(assembler.Add(rest + twelve + next.substr(0, 176), true).blocks, twelve);
  EXPECT_EQ(assembler.Add(next.substr(176), false).blocks, next);
}

// A faulty writer among sound ones, at every length of its fragment and every place in the segment.
// Each instance takes a range of lengths of the piece, as all of them take long under TSan.
class BlockAssemblerTorn : public testing::TestWithParam<std::pair<size_t, size_t>> {};

TEST_P(BlockAssemblerTorn, KeepsTheBlocksAroundOneThatIsTornInMidSegment) {
  const std::string block = Block(u"REPLY^ 4242^ 1234567^ 17^ 94000000000^ 200^ ^ ");
  for (size_t kept = GetParam().first; kept < GetParam().second; ++kept) {
    for (int before = 0; before < 30; ++before) {
      std::string bytes;
      for (int i = 0; i < 30; ++i) bytes += block.substr(0, i == before ? kept : 0) + block;

      BlockAssembler assembler;
      int found = 0;
      for (size_t from = 0; from < bytes.size(); from += kSegmentRoom) {
        const std::string segment = bytes.substr(from, kSegmentRoom);
        const std::string blocks = assembler.Add(segment, segment.size() == kSegmentRoom).blocks;
        for (size_t at = 0; at < blocks.size(); at += block.size()) {
          found += blocks.compare(at, block.size(), block) == 0 ? 1 : 0;
        }
      }
      ASSERT_EQ(found, 30) << kept << " bytes after " << before << " blocks";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PiecesOf, BlockAssemblerTorn,
                         testing::Values(std::pair<size_t, size_t>{1, 80},
                                         std::pair<size_t, size_t>{80, 160},
                                         std::pair<size_t, size_t>{160, 240},
                                         std::pair<size_t, size_t>{240, brask::kMessageBlockSize}));

// A faulty writer puts the start of a block in front of it, in the same write, among sound writers:
// next to the end of a full segment, across it, and in mid-segment. The texts are those whose
// starts pass most easily for the rest of a block: a reply, which ends in a blank, texts that begin
// with one, and short and long ones. The reader comes when the segment is full, or after each
// write.
TEST(BlockAssembler, HandsOnEveryWholeBlockAroundTheStartOfOne) {
  const Texts texts = {u"REPLY^ 4242^ 1234567^ 17^ 94000000000^ 200^ ",
                       u" REPLY^ 12^ 7^ ",
                       u"  two blanks first",
                       u"a",
                       u"OK^ ",
                       std::u16string(159, u'9'),
                       Concat(u"long ", std::u16string(100, u'x'), u" and a blank at the end ")};
  std::mt19937 random(7);
  for (const size_t piece : {1, 2, 41, 160, 319}) {
    for (const bool everyWrite : {false, true}) {
      for (int before = 0; before < 27; ++before) {
        BlockAssembler assembler;
        std::string segment, expected, received;
        size_t torn = 0;
        const auto read = [&](bool full) {
          const auto yield = assembler.Add(segment, full);
          received += yield.blocks;
          torn += yield.tornBytes;
          segment.clear();
        };
        const auto write = [&](std::string_view bytes) {
          for (size_t fits = 0; !bytes.empty(); bytes.remove_prefix(fits)) {
            fits = std::min(bytes.size(), kSegmentRoom - segment.size());
            segment.append(bytes.substr(0, fits));
            if (segment.size() == kSegmentRoom) read(true);
          }
          if (everyWrite && !segment.empty()) read(false);
        };
        for (int i = 0; i < 30; ++i) {
          const std::string block = Block(texts[random() % texts.size()]);
          write(block.substr(0, i == before ? piece : 0) + block);
          expected += block;
        }
        write(Block(u"last"));
        if (!segment.empty()) read(false);

        const std::string where = platform::Utf8(Concat(
            u"piece ", piece, u" after ", before, everyWrite ? u", read after each write" : u""));
        EXPECT_TRUE(received == expected + Block(u"last")) << where;
        EXPECT_EQ(torn, piece) << where;
      }
    }
  }
}

// A text longer than a block goes out as several, as no block holds more.
std::string InBlocks(std::u16string_view text) {
  std::string bytes;
  for (size_t at = 0; at < text.size(); at += brask::kMaxMessageLength) {
    bytes += Block(text.substr(at, brask::kMaxMessageLength));
  }
  return bytes;
}

// Replies one after another, cut to `length` characters.
std::string RepliesOf(size_t length) {
  std::u16string text;
  for (int refNo = 17; text.size() < length; ++refNo) {
    text += Concat(u"REPLY^ 4242^ 1234567^ ", refNo, u"^ 94000000000^ 200^ ^ ");
  }
  text.resize(length);
  return InBlocks(text);
}

// A reply of `length` characters whose text ends in one letter again and again, each of which
// passes for a length.
std::string PaddedReplyOf(size_t length) {
  return InBlocks(Concat(u"REPLY^ 17^ ", std::u16string(length - 11, u'x')));
}

// What one assembler hands on of `bytes`, read as a port gives them: in full segments, and the
// rest.
BlockAssembler::Yield ReadInSegments(std::string_view bytes) {
  BlockAssembler assembler;
  BlockAssembler::Yield all;
  for (size_t from = 0; from < bytes.size(); from += kSegmentRoom) {
    const std::string_view segment = bytes.substr(from, kSegmentRoom);
    const auto yield = assembler.Add(segment, segment.size() == kSegmentRoom);
    all.blocks += yield.blocks;
    all.tornBytes += yield.tornBytes;
  }
  return all;
}

// The end of a reply and the start of the next one, torn, may have the form of a block, and leave a
// tear in front of them as long as the piece: every whole reply must still be handed on as it was
// sent, and only the piece dropped. Texts of every kind of length against pieces of every length,
// read at once or in full segments whose end falls in the reply, in the piece or after it. Each
// instance takes a range of lengths of the piece, as all of them take long under TSan.
class BlockAssemblerTornAfterReply : public testing::TestWithParam<std::pair<size_t, size_t>> {};

TEST_P(BlockAssemblerTornAfterReply, DropsOnlyThePiece) {
  const std::string before = Block(u"REPLY^ 16^ 200^ ");
  const std::string after = Block(u"REPLY^ 18^ 200^ ");
  const size_t lengths[] = {15, 44, 132, 151, 300};
  for (const size_t replyLength : lengths) {
    for (const bool padded : {false, true}) {
      const std::string reply = padded ? PaddedReplyOf(replyLength) : RepliesOf(replyLength);
      for (const size_t tornLength : lengths) {
        const std::string torn = RepliesOf(tornLength);
        for (size_t piece = GetParam().first; piece < GetParam().second; ++piece) {
          // No blocks in front and one read of a segment that was not full, or as many as bring
          // the end of the first full segment into the reply, the piece or what follows it.
          const size_t pieceStart = reply.size() + before.size();
          for (const size_t pieceAt : {pieceStart, size_t{3520}, size_t{3840}, size_t{4160}}) {
            const size_t lead = (pieceAt - pieceStart) / brask::kMessageBlockSize;
            const std::string expected =
                Blocks(Numbered(0, static_cast<int>(lead))) + before + reply;
            const std::string bytes = expected + torn.substr(0, piece) + after;

            const auto [received, tornBytes] = ReadInSegments(bytes);
            const std::string where = platform::Utf8(Concat(padded ? u"padded " : u"", u"reply of ",
                                                            replyLength, u", piece of ", piece,
                                                            u" of ", tornLength, u" at ", pieceAt));
            ASSERT_TRUE(received == expected + after) << where;
            ASSERT_EQ(tornBytes, piece) << where;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    PiecesOf, BlockAssemblerTornAfterReply,
    testing::Values(std::pair<size_t, size_t>{1, 40}, std::pair<size_t, size_t>{40, 80},
                    std::pair<size_t, size_t>{80, 120}, std::pair<size_t, size_t>{120, 160},
                    std::pair<size_t, size_t>{160, 200}, std::pair<size_t, size_t>{200, 240},
                    std::pair<size_t, size_t>{240, 280},
                    std::pair<size_t, size_t>{280, brask::kMessageBlockSize}));

// A piece of a text of 159 characters has the form of a block whatever follows it, so the piece and
// the start of the reply after it pass for one, and the rest of the reply for a piece. The length
// of a reply of 127 characters or more, a control character, stands in that block's text and tells
// it from a text. Read at once, or in full segments whose end falls in the block in front, the
// piece, the reply or the block after it: there that block may be the piece and the start of the
// reply, with the start of another after them, so it waits for the bytes that tell.
TEST(BlockAssembler, KeepsAReplyWhoseLengthIsAControlAfterAPieceOfALongText) {
  const std::string before = Block(u"REPLY^ 16^ 200^ ");
  const std::string after = Block(u"REPLY^ 18^ 200^ ");
  for (const std::string& torn : {RepliesOf(159), PaddedReplyOf(159)}) {
    for (const auto& [length, padded] :
         {std::pair{132, false}, std::pair{151, false}, std::pair{300, false}, std::pair{159, true},
          std::pair{300, true}}) {
      const std::string reply = padded ? PaddedReplyOf(length) : RepliesOf(length);
      for (size_t piece = 1; piece < brask::kMessageBlockSize; ++piece) {
        for (const size_t lead : {0, 10, 11, 12}) {
          const std::string expected = Blocks(Numbered(0, static_cast<int>(lead))) + before;
          const std::string bytes = expected + torn.substr(0, piece) + reply + after;

          const auto [received, tornBytes] = ReadInSegments(bytes);
          const std::string where =
              platform::Utf8(Concat(padded ? u"padded " : u"", u"reply of ", length, u", piece of ",
                                    piece, u" after ", lead, u" blocks"));
          ASSERT_TRUE(received == expected + reply + after) << where;
          ASSERT_EQ(tornBytes, piece) << where;
        }
      }
    }
  }
}

// A full segment whose last whole window is a piece and the start of a long reply, which may pass
// for a block: the reply must wait for the bytes that finish it, and be handed on whole.
TEST(BlockAssembler, KeepsTheReplyAfterAPieceAtTheEndOfAFullSegment) {
  const std::string lead = Blocks(Numbered(0, 11));
  const std::string reply = RepliesOf(132);
  for (const std::string& torn : {RepliesOf(300), PaddedReplyOf(159)}) {
    for (size_t piece = kSegmentRoom - lead.size() - brask::kMessageBlockSize + 1;
         piece < brask::kMessageBlockSize; ++piece) {
      const std::string bytes = lead + torn.substr(0, piece) + reply;
      const auto [received, tornBytes] = ReadInSegments(bytes);
      ASSERT_TRUE(received == lead + reply) << "piece of " << piece;
      ASSERT_EQ(tornBytes, piece) << "piece of " << piece;
    }
  }
}

// A full segment that ends in the first bytes of a reply, behind a piece of a text whose length is
// a blank. The bytes from the piece to the segment's last byte begin with that byte, so that a
// start of one byte would repeat them; but they cannot begin a block, so they are no piece that the
// start explains, and the reply's first bytes are kept for the bytes that finish them.
TEST(BlockAssembler, KeepsTheStartOfAReplyThatNoPieceInFrontOfItRepeats) {
  const std::string lead = Blocks(Numbered(0, 11)) + Block(std::u16string(122, u'l'));
  const std::string torn = Block(Concat(u"REPLY^ 17^ ", std::u16string(21, u'9')));
  const std::string replies = Block(u"REPLY") + RepliesOf(132);
  // The segment ends in the first reply, whatever the piece.
  for (size_t piece = 1; piece < kSegmentRoom - lead.size(); ++piece) {
    const auto [received, tornBytes] = ReadInSegments(lead + torn.substr(0, piece) + replies);
    ASSERT_TRUE(received == lead + replies) << "piece of " << piece;
    ASSERT_EQ(tornBytes, piece) << "piece of " << piece;
  }
}

// A full segment that ends in the fill of a text of 32 characters, whose length is a blank, behind
// a piece whose last unit of text passes for a long length. The window from that unit takes the
// piece's fill and the text, and leaves the end of the fill, which passes for the end of a fill
// that is kept: that counts as much as keeping the start of the text's block, which is kept, and
// the next bytes finish it. The texts hold no other unit that passes for a length, so that nothing
// else holds the window back.
TEST(BlockAssembler, KeepsTheStartOfABlockRatherThanTheEndOfItsFill) {
  const std::string lead = Blocks(Numbered(0, 11));
  const std::string block = Block(std::u16string(32, u'\u65E5'));
  const std::string after = Block(u"REPLY^ 19^ 200^ ");
  for (const char16_t last : {u'p', u'x', u'~'}) {
    const std::string torn = Block(Concat(std::u16string(72, u'\u65E5'), last));
    // The segment ends in the block, whatever the piece.
    for (size_t piece = kSegmentRoom - lead.size() - brask::kMessageBlockSize + 1;
         piece < brask::kMessageBlockSize; ++piece) {
      const auto [received, tornBytes] =
          ReadInSegments(lead + torn.substr(0, piece) + block + after);
      const std::string where =
          platform::Utf8(Concat(u"piece of ", piece, u" ending in ", std::u16string(1, last)));
      ASSERT_TRUE(received == lead + block + after) << where;
      ASSERT_EQ(tornBytes, piece) << where;
    }
  }
}

// A piece of a reply whose text ends in blanks, the reply written again whole, and a piece of a
// short text: the window from the first piece on is a block too, and leaves the end of the reply's
// fill and the second piece for one piece, as good a reading by every other count. A piece that
// begins with two blanks is the end of a fill, as no text begins with a blank, so the true reading
// wins.
TEST(BlockAssembler, KeepsTheBlockAfterItsPieceWhenTheOtherReadingTearsTheEndOfItsFill) {
  const std::string reply = Block(Concat(u"REPLY^ 17^ ", std::u16string(74, u' ')));
  const std::string torn = Block(std::u16string(30, u'\u65E5'));
  const std::string after = Block(u"REPLY^ 18^ 200^ ");
  for (size_t first = 4; first <= 64; first += 2) {
    for (const size_t second : {1, 50, 306}) {
      const std::string bytes = reply.substr(0, first) + reply + torn.substr(0, second) + after;
      const auto [received, tornBytes] = BlockAssembler().Add(bytes, false);
      ASSERT_TRUE(received == reply + after) << first << " and " << second;
      ASSERT_EQ(tornBytes, first + second) << first << " and " << second;
    }
  }
}

// A piece that ends halfway into a unit after its text can be the start of a block only where that
// byte is the first of a blank. Here the fill of the first block's end and the piece after it,
// whose last byte is the first of a character, would otherwise pass for one piece, and the window
// that leaves it for a block, so that the reading with that window would be as good as the true
// one.
TEST(BlockAssembler, TakesNoPieceThatEndsHalfwayIntoACharacterForTheStartOfABlock) {
  const std::string first = Block(std::u16string(76, u'l'));
  const std::string reply = Block(Concat(u"REPLY^ 17^ ", std::u16string(95, u'9')));
  const std::string bytes = Block(u"REPLY^ 4242^ 17^ 94").substr(0, 52) + first +
                            Block(std::u16string(151, u'\u65E5')).substr(0, 47) + reply;
  const auto [received, tornBytes] = BlockAssembler().Add(bytes, false);
  EXPECT_TRUE(received == first + reply);
  EXPECT_EQ(tornBytes, 52 + 47);
}

// A torn piece among sound writers' blocks, with texts of every kind and length, at every place,
// read when a write has ended. Where the piece and the start of the block after it have the form
// of a block, and the rest of that block the form of a piece, the bytes allow both readings: then
// the earlier block is kept.
TEST(BlockAssembler, HandsOnEveryWholeBlockAroundARandomPiece) {
  std::mt19937 random(23);
  const auto text = [&] {
    const size_t length = 1 + random() % brask::kMaxMessageLength;
    std::u16string units;
    switch (random() % 5) {
      case 0:
        for (int refNo = 17; units.size() < length; ++refNo) {
          units += Concat(u"REPLY^ 4242^ ", refNo, u"^ 94000000000^ 200^ ^ ");
        }
        break;
      case 1: units = Concat(u"REPLY^ 17^ ", std::u16string(length, u"xa9 ^"[random() % 5])); break;
      case 2:
        while (units.size() < length) units += static_cast<char16_t>(u'!' + random() % 94);
        break;
      case 3:
        while (units.size() < length) units += u" ^R5~\u20AC\u65E5"[random() % 7];
        break;
      default:
        while (units.size() < length) units += static_cast<char16_t>(0x4E00 + random() % 500);
    }
    units.resize(length);
    if (units[0] == u' ') units[0] = u'R';  // a text that begins with a blank is the fill's twin
    return units;
  };
  for (int round = 0; round < 3000; ++round) {
    const size_t count = 1 + random() % 20;
    const size_t tornBefore = random() % count;
    const size_t piece = 1 + random() % kLongestPiece;
    std::string bytes, expected;
    std::vector<size_t> writeEnds;
    size_t pieceAt = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i == tornBefore) {
        pieceAt = bytes.size();
        bytes += Block(text()).substr(0, piece);
        writeEnds.push_back(bytes.size());
      }
      const std::string block = Block(text());
      bytes += block;
      expected += block;
      writeEnds.push_back(bytes.size());
    }

    BlockAssembler assembler;
    std::string received;
    size_t tornBytes = 0;
    for (size_t from = 0; from < bytes.size();) {
      std::vector<size_t> reads;
      for (const size_t end : writeEnds) {
        if (end > from && end - from <= kSegmentRoom) reads.push_back(end);
      }
      const size_t to = reads[random() % reads.size()];
      const auto yield = assembler.Add(std::string_view(bytes).substr(from, to - from), false);
      received += yield.blocks;
      tornBytes += yield.tornBytes;
      from = to;
    }
    std::string earlier = expected;
    earlier.replace(tornBefore * brask::kMessageBlockSize, brask::kMessageBlockSize, bytes, pieceAt,
                    brask::kMessageBlockSize);
    ASSERT_TRUE(received == expected || received == earlier) << "round " << round;
    ASSERT_EQ(tornBytes, piece) << "round " << round;
  }
}

class AnswerPort : public testing::Test {
 protected:
  Texts Mail() {
    const std::lock_guard lock(mailLock);
    return mail;
  }
  Texts AwaitMail(size_t count) {
    Eventually([&] { return Mail().size() >= count; });
    return Mail();
  }
  static size_t WriteRaw(std::string_view bytes, uint32_t timeoutMS = kPatientMS) {
    return TSharedMemConnectionStream(kPortName, TEndpointSelection::epClient, timeoutMS)
        .Write(bytes.data(), bytes.size());
  }
  void StartServing() {
    server->DoStart();
    TSharedMemConnectionStream client(kPortName, TEndpointSelection::epClient, kPatientMS);
    ASSERT_TRUE(client.WaitForConnection());
  }

  test::LogCapture log;
  std::mutex mailLock;
  Texts mail;
  std::atomic<int> passes = 0;
  std::unique_ptr<TACEMEMServerThread> server = std::make_unique<TACEMEMServerThread>(
      kPort,
      [this](TACEMEMServerThread& sender) {
        if (sender.MailText() == u"raise") throw std::runtime_error("from the handler");
        const std::lock_guard lock(mailLock);
        mail.push_back(sender.MailText());
      },
      u"label",
      [this](TACEMEMServerThread&) {
        if (++passes == 1) throw std::runtime_error("from the end of a pass");
      });
};

TEST_ROLE(SendTexts) {
  TACEMEMClient client;
  for (const auto& text : arguments) EXPECT_TRUE(client.SendOnce(kPort, text));
}

TEST_F(AnswerPort, HandsOnWhatAnotherProcessSendsAndOutlastsItsHandlers) {
  EXPECT_TRUE(server->Suspended());
  StartServing();
  EXPECT_FALSE(server->Suspended());
  WriteRaw(Block(u""));
  const std::u16string longest(159, u'x');
  EXPECT_EQ(test::StartRole(u"SendTexts", {u"one", u"raise", longest})->Wait(), 0);
  EXPECT_THAT(AwaitMail(2), ElementsAre(u"one", longest));

  ASSERT_TRUE(Eventually([&] { return passes > 0; }));
  WriteRaw(Block(u"after"));
  EXPECT_EQ(AwaitMail(3).back(), u"after");
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("from the handler")));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("from the end of a pass")));
}

TEST_F(AnswerPort, EndsEmptyPassesTooAndFreesThePortWhenStopped) {
  StartServing();
  EXPECT_TRUE(Eventually([&] { return passes > 0; }));
  EXPECT_FALSE(server->Finished());
  server->DoStop();
  EXPECT_TRUE(Eventually([&] { return server->Finished(); }));
  EXPECT_FALSE(server->ProblemHouston());

  TSharedMemConnectionStream other(kPortName, TEndpointSelection::epClient);
  EXPECT_FALSE(other.WaitForConnection());
  EXPECT_TRUE(other.Connect(TEndpointSelection::epServer));
}

TEST_F(AnswerPort, GetsBackInStepAfterAWriterGaveUp) {
  Texts expected = Numbered(0, 12);
  EXPECT_EQ(WriteRaw(Blocks(Numbered(0, 13)), 0), kSegmentRoom);
  StartServing();
  // More than the segment holds, so that this writer waits for room in the middle of blocks.
  for (auto& text : Numbered(13, 300)) expected.push_back(std::move(text));
  WriteRaw(Blocks(Numbered(13, 300)));
  EXPECT_EQ(AwaitMail(expected.size()), expected);
  EXPECT_THAT(log.Messages(),
              Contains("ERROR Server port 7172 dropped 248 bytes of a torn block."));
}

// The writer of the last block of a full segment gave up, and the next filling is full too. Its
// texts begin with a blank, so that they pass for the rest of the torn one.
TEST_F(AnswerPort, DropsATornBlockWhoseSegmentIsFollowedByAFullOne) {
  EXPECT_EQ(WriteRaw(Blocks(Numbered(0, 12)) + Block(u"REPLY^ torn one"), 0), kSegmentRoom);
  StartServing();
  Texts expected = Numbered(0, 12);
  EXPECT_EQ(AwaitMail(expected.size()), expected);

  Texts blankFirst;
  for (const auto& text : Numbered(12, 24)) blankFirst.push_back(Concat(u" ", text));
  blankFirst.push_back(u"REPLY^ after");
  WriteRaw(Blocks(blankFirst));
  expected.insert(expected.end(), blankFirst.begin(), blankFirst.end());
  EXPECT_EQ(AwaitMail(expected.size()), expected);
  EXPECT_THAT(log.Messages(),
              Contains("ERROR Server port 7172 dropped 248 bytes of a torn block."));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("torn block")).Times(1));
}

TEST_F(AnswerPort, SkipsAFragmentInFrontOfWholeBlocks) {
  const std::string fragment = Block(u"torn").substr(0, 101);
  WriteRaw(fragment + Block(u"one"));
  StartServing();
  EXPECT_THAT(AwaitMail(1), ElementsAre(u"one"));
  WriteRaw(fragment);
  WriteRaw(Block(u"two"));
  EXPECT_THAT(AwaitMail(2), ElementsAre(u"one", u"two"));
}

TEST_ROLE(HoldPort) {
  const TSharedMemConnectionStream server(kPortName, TEndpointSelection::epServer);
  test::Say("holding");
  test::AwaitParent();
}

TEST_F(AnswerPort, EndsWhenAnotherProcessHoldsIt) {
  const auto holder = test::StartRole(u"HoldPort");
  ASSERT_EQ(holder->ReadLine(), "holding");
  server->DoStart();
  ASSERT_TRUE(Eventually([&] { return server->Finished(); }));
  EXPECT_TRUE(server->ProblemHouston());
  EXPECT_THAT(log.Messages(),
              ElementsAre(EndsWith("label"),
                          "ERROR Problem Houston (count = 1). conn.Active=False; Open failed; "
                          "Server port 7172 could be BUSY."));
}

TEST(HubClient, FailsWithoutAServer) {
  const test::LogCapture log;
  EXPECT_FALSE(TACEMEMClient().SendOnce(kPort, u"x"));
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING SendOnce : Connect failed.",
                                          "WARNING SendOnce: b False; iSendCount=1"));
}

TEST(HubClient, LetsGoOfThePortAfterAFailedSend) {
  const test::LogCapture log;
  const TSharedMemConnectionStream deafServer(kPortName, TEndpointSelection::epServer);
  TACEMEMClient client;
  EXPECT_FALSE(client.SendOnce(kPort, std::u16string(160, u'x')));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(client.SendOnce(kPort, u"x"));
  EXPECT_FALSE(client.SendOnce(kPort, u"x"));
  EXPECT_THAT(log.Messages(),
              Contains("WARNING W3218. Incomplete send of Value [x] to Port 7172."));
  std::thread([] { EXPECT_TRUE(TACEMEMClient().Connect(kPort)); }).join();
}

TEST_ROLE(Idle) { test::AwaitParent(); }

TEST(HubDiscovery, TrustsTheListenBlockWhileItsProcessRuns) {
  EXPECT_EQ(GetBrontleListenPortAndPID().pid, 0U);

  const brask::TSharedMem block(u"Global\\listen-brontle.pid", 128);
  const auto publish = [&](uint32_t port, uint32_t pid) {
    const uint32_t fields[] = {port, pid};
    std::memcpy(block.Memory(), fields, sizeof fields);
    const HubAddress hub = GetBrontleListenPortAndPID();
    EXPECT_EQ(hub.port, static_cast<int32_t>(port));
    EXPECT_EQ(hub.pid, pid);
    return hub.listening;
  };
  const auto hub = test::StartRole(u"Idle");
  EXPECT_TRUE(publish(9000, hub->Pid()));
  EXPECT_FALSE(publish(0, hub->Pid()));
  EXPECT_FALSE(publish(9000, 0));
  hub->Kill();
  EXPECT_FALSE(publish(9000, hub->Pid()));
}

TEST(CalcARPort, GivesEachSlotItsPort) {
  const test::LogCapture log;
  EXPECT_EQ(CalcARPort(1, 1), 7172);
  EXPECT_EQ(CalcARPort(2, 5), 7300);
  EXPECT_EQ(CalcARPort(0, 1), 0);
  EXPECT_EQ(CalcARPort(3, 0), 0);
  EXPECT_THAT(log.Messages(),
              ElementsAre("ERROR CalcARPort: iRSlot is 0", "ERROR CalcARPort: iAppIDNum is 0"));
}

TEST(HubActions, ReachTheHubsBuffer) {
  const auto hub = brask::TSharedStr::CreateNamed(u"HubAction", 256, false, true, kPatientMS);
  EXPECT_TRUE(HubCover(u"demo"));
  EXPECT_EQ(hub->GlobalUTF8String(), "COVER^ demo^ ");
  EXPECT_TRUE(HubUncover(u"dém"));
  EXPECT_EQ(hub->GlobalUTF8String(), "UNCOVER^ dém^ ");
}

TEST(HubActions, FailWhenTheBufferCannotBeOpened) {
  const test::LogCapture log;
  const platform::Mutex objectOfAnotherKind(u"Global\\HubAction.shm");
  EXPECT_FALSE(HubCover(u"demo"));
  EXPECT_FALSE(HubUncover(u"demo"));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("DebugPoint")));
}

TEST(ServerThread, EndsAtOnceWithoutAConnection) {
  const test::LogCapture log;
  const platform::Mutex objectOfAnotherKind(Concat(kPortName, u".shm"));
  TACEMEMServerThread server(kPort, {}, u"");
  server.DoStart();
  EXPECT_TRUE(Eventually([&] { return server.Finished(); }));
  EXPECT_TRUE(server.ProblemHouston());
  EXPECT_FALSE(TACEMEMClient().SendOnce(kPort, u"x"));
}

TEST_ROLE(Claim) {
  const AppRoleClaim claim = ClaimAppRoleInstance(arguments[0]);
  test::Say(std::to_string(claim.instance));
  test::AwaitParent();
}

TEST(InstanceNumbers, DifferBetweenProcessesAndComeBackWhenOneDies) {
  EXPECT_EQ(AppRolePipeName(u"VelmorRunner1ZZ", 3), uR"(\\.\pipe\AppRolePipe_VelmorRunner1ZZ_3)");
  const std::u16string role = test::UniqueName(u"Role");
  const auto first = test::StartRole(u"Claim", {role});
  ASSERT_EQ(first->ReadLine(), "1");
  const auto second = test::StartRole(u"Claim", {role});
  ASSERT_EQ(second->ReadLine(), "2");
  EXPECT_EQ(ClaimAppRoleInstance(role).instance, 3);
  EXPECT_EQ(ClaimAppRoleInstance(role + u"Other").instance, 1);

  first->Kill();
  AppRoleClaim claim = ClaimAppRoleInstance(role);
  EXPECT_EQ(claim.instance, 1);
  EXPECT_EQ(ClaimAppRoleInstance(role, std::move(claim)).instance, 1);
}

TEST(InstanceNumbers, RunOut) {
  const std::u16string role = test::UniqueName(u"Role");
  std::vector<std::unique_ptr<platform::InstanceClaim>> taken;
  for (int i = 1; i < 255; ++i) {
    taken.push_back(platform::InstanceClaim::TryClaim(AppRolePipeName(role, i)));
  }
  const AppRoleClaim last = ClaimAppRoleInstance(role);
  EXPECT_EQ(last.instance, 255);
  EXPECT_EQ(ClaimAppRoleInstance(role).instance, -1);
}

}  // namespace
