#include "services/vlxpUtilsBlocks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

#include "Brask/bkStreams.h"

namespace services {

using brask::kMessageBlockSize;

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kDelete = u'\x7F';
constexpr char16_t kLastControl = u'\x9F';
constexpr size_t kUnit = sizeof(char16_t);
constexpr size_t kLongestPiece = kMessageBlockSize - 1;

// The UTF-16 unit, little-endian, of the two bytes from `at` on.
char16_t UnitAt(std::string_view bytes, size_t at) {
  return static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

// Whether `unit` is a control character: one below the blank, delete, or one of the second range.
// So is every length of a text but those from 32 to 126.
constexpr bool IsControl(char16_t unit) {
  return unit < kBlank || (unit >= kDelete && unit <= kLastControl);
}

// Answers in constant time what the bytes from an offset on can be: a length, that many units of
// any text, and then nothing but blanks.
class Windows {
 public:
  explicit Windows(std::string_view bytes)
      : fBytes(bytes), fNextNonBlank(bytes.size() + kUnit), fControlsBefore(bytes.size() + kUnit) {
    // Per offset, the first unit at it or after it, in steps of a unit, that is no blank.
    for (size_t at = fNextNonBlank.size(); at-- > 0;) {
      fNextNonBlank[at] =
          at + 1 < bytes.size() && Unit(at) == kBlank ? fNextNonBlank[at + kUnit] : at;
    }
    // Per offset, the control characters in the units before it, in steps of a unit.
    for (size_t at = kUnit; at < fControlsBefore.size(); ++at) {
      const bool control = at <= bytes.size() && IsControl(Unit(at - kUnit));
      fControlsBefore[at] = fControlsBefore[at - kUnit] + (control ? 1 : 0);
    }
  }

  // Whether the block-sized window from `from` is a block.
  bool IsBlock(size_t from) const {
    return from + kMessageBlockSize <= fBytes.size() && WellFormedUpTo(from) >= kMessageBlockSize;
  }

  // How many bytes from `from` on, and fewer than a block, can be the start of one.
  size_t LongestStart(size_t from) const {
    return std::min({WellFormedUpTo(from), kLongestPiece, fBytes.size() - from});
  }

  // How many units of the text of the block at `from` are control characters. Texts hold none,
  // but a window that takes the end of one block and the start of the next holds the length of the
  // second in its text, and most lengths are control characters.
  int Controls(size_t from) const {
    const size_t text = from + kUnit;
    return static_cast<int>(fControlsBefore[text + Unit(from) * kUnit] - fControlsBefore[text]);
  }

  // Whether what begins at `from` has a blank for its length, as the fill of a block has too.
  bool HasBlankLength(size_t from) const {
    return from + 1 < fBytes.size() && Unit(from) == kBlank;
  }

  // Where the blanks from `from` on end, as far as a byte of a blank goes: a piece that ends there
  // or before is made of them.
  size_t BlankTo(size_t from) const {
    const size_t unit = fNextNonBlank[from];
    return unit < fBytes.size() && fBytes[unit] == ' ' ? unit + 1 : unit;
  }

  // Whether the bytes from `from` on are blanks, as the end of a block's fill is, or the last
  // byte of one.
  bool IsFill(size_t from) const {
    const bool evenOrBlank = (fBytes.size() - from) % kUnit == 0 || fBytes.back() == ' ';
    const bool halfBlank =
        from + 1 == fBytes.size() && from > 0 && fBytes[from] == '\0' && fBytes[from - 1] == ' ';
    return (fNextNonBlank[from] + 1 >= fBytes.size() && evenOrBlank) || halfBlank;
  }

 private:
  char16_t Unit(size_t at) const { return UnitAt(fBytes, at); }

  // The most bytes from `from` on that are well formed as far as they go; a single byte always is.
  size_t WellFormedUpTo(size_t from) const {
    if (from + 1 >= fBytes.size()) return fBytes.size() - from;
    const char16_t length = Unit(from);
    if (length > brask::kMaxMessageLength) return 1;
    const size_t fill = from + (1 + length) * kUnit;
    if (fill >= fBytes.size()) return fBytes.size() - from;
    // The first unit that is no blank may be cut in half where its first byte is that of a blank.
    const size_t unit = fNextNonBlank[fill];
    return unit + (unit < fBytes.size() && fBytes[unit] == ' ' ? 1 : 0) - from;
  }

  std::string_view fBytes;
  std::vector<size_t> fNextNonBlank;
  std::vector<size_t> fControlsBefore;
};

// Arithmetic modulo the prime 2^61 - 1, for the hashes of runs of bytes.
constexpr uint64_t kModulus = (uint64_t{1} << 61) - 1;
constexpr uint64_t kBase = 1000003;

constexpr uint64_t AddModulo(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum >= kModulus ? sum - kModulus : sum;
}

constexpr uint64_t MultiplyModulo(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return AddModulo(static_cast<uint64_t>(product & kModulus), static_cast<uint64_t>(product >> 61));
}

constexpr std::array<uint64_t, kMessageBlockSize + 1> kPowers = [] {
  std::array<uint64_t, kMessageBlockSize + 1> powers{1};
  for (size_t count = 1; count < powers.size(); ++count) {
    powers[count] = MultiplyModulo(powers[count - 1], kBase);
  }
  return powers;
}();

// Tells in constant time whether two runs of the bytes, none longer than a block, are the same, by
// a polynomial hash.
class Repeats {
 public:
  explicit Repeats(std::string_view bytes) : fBytes(bytes), fPrefix(bytes.size() + 1) {
    for (size_t at = 0; at < bytes.size(); ++at) {
      fPrefix[at + 1] =
          AddModulo(MultiplyModulo(fPrefix[at], kBase), static_cast<uint8_t>(bytes[at]) + 1);
    }
  }

  // Whether the `count` bytes from `first` on are the `count` bytes from `second` on. The first
  // unit, compared at once, mostly tells.
  bool Same(size_t first, size_t second, size_t count) const {
    return fBytes[first] == fBytes[second] &&
           (count == 1 || fBytes[first + 1] == fBytes[second + 1]) &&
           Of(first, count) == Of(second, count);
  }

 private:
  uint64_t Of(size_t from, size_t count) const {
    return AddModulo(fPrefix[from + count],
                     kModulus - MultiplyModulo(fPrefix[from], kPowers[count]));
  }

  std::string_view fBytes;
  std::vector<uint64_t> fPrefix;
};

// Whether the bytes from the block at `block` on may also be a piece and the start of another
// block, whole or cut off by the end of the bytes, at `size`. A length that is a blank is as often
// the fill of the block.
bool MayBePieceAndStart(const Windows& windows, size_t size, size_t block) {
  const size_t last = std::min(block + kMessageBlockSize, size);
  const size_t firstCutOff = size - std::min(size, kLongestPiece);
  for (size_t at = block + 1; at < last; ++at) {
    if (windows.HasBlankLength(at)) continue;
    if (windows.IsBlock(at) || (at >= firstCutOff && windows.LongestStart(at) >= size - at)) {
      return true;
    }
  }
  return false;
}

// How well a reading of the bytes explains them, the better the greater: the most whole blocks less
// tears, then the fewest tears, then the fewest control characters in the texts, then the fewest
// tears that begin as the end of a block's fill does, with two blanks or with nothing but blanks,
// and then the earliest blocks. A block that is no block cuts through the true ones, so that it
// leaves a tear on each side: it does not pay. A writer that tore a block and writes it again at
// once, whole, explains its piece, which is then no tear, unless the block's length is a blank, as
// the units of a fill are too.
//
// Two readings are left that are as good by the count: a block and a piece after it, or a piece and
// a block after it, the one block made of the end of the other and the other piece. The length of
// the second, a control character unless it is from 32 to 126, stands in the text of such a block.
// When a piece comes in front of a block, the block made of it and the start of the next one leaves
// the fill of that block for the piece behind it, which then begins with blanks, as no text does.
// When none of these tells, the earlier block is kept.
struct Score {
  int blocks = 0;
  int tears = 0;
  int controls = 0;     // in the texts of the blocks
  int blankTears = 0;   // tears that begin with two blanks or hold only blanks
  int64_t offsets = 0;  // the sum of the blocks' offsets

  Score WithBlock(size_t at, int textControls) const {
    return {blocks + 1, tears, controls + textControls, blankTears,
            offsets + static_cast<int64_t>(at)};
  }
  Score WithTear(bool blank) const {
    return {blocks, tears + 1, controls, blankTears + (blank ? 1 : 0), offsets};
  }

  // Whether `other` is as good by every count, the offsets aside.
  bool CountsLike(const Score& other) const {
    return blocks == other.blocks && tears == other.tears && controls == other.controls &&
           blankTears == other.blankTears;
  }

  bool operator<(const Score& other) const {
    if (blocks - tears != other.blocks - other.tears) {
      return blocks - tears < other.blocks - other.tears;
    }
    if (tears != other.tears) return tears > other.tears;
    if (controls != other.controls) return controls > other.controls;
    if (blankTears != other.blankTears) return blankTears > other.blankTears;
    return offsets > other.offsets;
  }
};

// The best reading of every start of the bytes. Each is made of whole blocks and dropped pieces,
// each piece the start of a block.
class Reading {
 public:
  explicit Reading(std::string_view bytes)
      : fWindows(bytes), fRepeats(bytes), fEnds(bytes.size() + 1) {
    fEnds[0].score = Score{};
    // The pieces that may end at the offset, by where they start, the best first.
    std::priority_queue<Piece> pieces;
    // A piece that starts with one blank is an ordinary one only where it ends past it; one that
    // starts with two is the end of a fill wherever it ends.
    std::priority_queue<Piece, std::vector<Piece>, Later> pastBlanks;
    const auto admit = [&](const Piece& piece) {
      // A piece is no better than the best one so far unless it lasts longer.
      if (pieces.empty() || pieces.top() < piece || pieces.top().lastEnd < piece.lastEnd) {
        pieces.push(piece);
      }
    };
    for (size_t at = 0; at <= bytes.size(); ++at) {
      End& end = fEnds[at];
      if (at >= kMessageBlockSize && fWindows.IsBlock(at - kMessageBlockSize)) {
        const size_t block = at - kMessageBlockSize;
        const int controls = fWindows.Controls(block);
        end.Offer(Best(block).WithBlock(block, controls), block, Item::Block);
        if (const size_t from = BestExplained(block, kMessageBlockSize); from != block) {
          end.Offer(Best(from).WithBlock(block, controls), from, Item::PieceAndBlock);
        }
      }
      while (!pieces.empty() && pieces.top().lastEnd < at) pieces.pop();
      for (; !pastBlanks.empty() && pastBlanks.top().firstEnd <= at; pastBlanks.pop()) {
        admit(pastBlanks.top());
      }
      if (!pieces.empty()) end.Offer(pieces.top().score, pieces.top().from, Item::Piece);
      if (at == bytes.size()) break;
      const size_t lastEnd = at + fWindows.LongestStart(at);
      const size_t blanks = fWindows.BlankTo(at);
      const size_t blankTo = blanks >= at + 2 * kUnit ? lastEnd : std::min(blanks, lastEnd);
      if (blankTo > at) admit({Best(at).WithTear(true), at, at + 1, blankTo});
      if (blankTo == at) {
        admit({Best(at).WithTear(false), at, at + 1, lastEnd});
      } else if (blankTo < lastEnd) {
        pastBlanks.push({Best(at).WithTear(false), at, blankTo + 1, lastEnd});
      }
    }
  }

  // Where the reading ends, and where the bytes that it leaves begin.
  struct Cut {
    Score score;
    size_t readTo;
    size_t keepFrom;
  };

  // The best reading of all the bytes.
  Cut Whole() const { return {Best(fEnds.size() - 1), fEnds.size() - 1, fEnds.size() - 1}; }

  // The best reading that leaves the start of a block from `at` on, if the bytes there can be one.
  // The piece in front of it may be its start, written again, as far as the bytes go. The end of a
  // block's fill passes for the start of one, with a blank for its length and a blank text. An
  // ordinary tear leaves a true start, so such bytes do not count as one.
  std::optional<Cut> Unfinished(size_t at) const {
    const size_t rest = fEnds.size() - 1 - at;
    if (fWindows.LongestStart(at) < rest) return std::nullopt;
    const size_t readTo = BestExplained(at, rest);
    Cut cut{Best(readTo), readTo, at};
    // It counts as a block where it stands: of two readings as good, the one that keeps more leaves
    // more to the next. The end of a fill is only kept, unless a block ends with the bytes: then it
    // is the end of that block's fill, and a tear when it is not.
    if (!fWindows.IsFill(at)) {
      cut.score = cut.score.WithBlock(at, 0);
    } else if (fEnds.back().item != Item::Piece) {
      cut.score = cut.score.WithTear(true);
    }
    return cut;
  }

  // Whether the bytes from the block at `block` on may also be a piece and the start of another.
  bool MayBePieceAndStart(size_t block) const {
    return services::MayBePieceAndStart(fWindows, fEnds.size() - 1, block);
  }

  // The offsets of the blocks of the best reading that ends at `at`.
  std::vector<size_t> Blocks(size_t at) const {
    std::vector<size_t> blocks;
    for (; at > 0; at = fEnds[at].from) {
      if (fEnds[at].item != Item::Piece) blocks.push_back(at - kMessageBlockSize);
    }
    std::ranges::reverse(blocks);
    return blocks;
  }

 private:
  enum class Item { Block, Piece, PieceAndBlock };

  struct End {
    std::optional<Score> score;
    size_t from = 0;  // where the last item begins
    Item item = Item::Block;

    void Offer(const Score& offered, size_t start, Item what) {
      if (score && !(*score < offered)) return;
      score = offered;
      from = start;
      item = what;
    }
  };

  struct Piece {
    Score score;
    size_t from;
    size_t firstEnd;
    size_t lastEnd;

    bool operator<(const Piece& other) const { return score < other.score; }
  };

  // Orders pieces by where they may first end, the soonest on top.
  struct Later {
    bool operator()(const Piece& a, const Piece& b) const { return a.firstEnd > b.firstEnd; }
  };

  // Where the best reading that ends at `at` or in a piece in front of it ends. The piece must be
  // the start of the `size` bytes from `at` on, as far as these go, and where it goes further, the
  // start of a block by itself. A length that is a blank is as often the fill of another block, and
  // then what repeats it explains nothing.
  size_t BestExplained(size_t at, size_t size) const {
    size_t best = at;
    if (fWindows.HasBlankLength(at)) return best;
    for (size_t piece = 1; piece <= std::min(at, kLongestPiece); ++piece) {
      if (fRepeats.Same(at - piece, at, std::min(piece, size)) &&
          (piece <= size || fWindows.LongestStart(at - piece) >= piece) &&
          Best(best) < Best(at - piece)) {
        best = at - piece;
      }
    }
    return best;
  }

  // Every offset has a reading: a single byte can always be a piece.
  const Score& Best(size_t at) const { return *fEnds[at].score; }

  Windows fWindows;
  Repeats fRepeats;
  std::vector<End> fEnds;
};

// Whether `bytes`, of two at least, can begin a block: a length of at most 159 units, that many
// units of any text, and then only blanks as far as the bytes go.
bool CanBeginBlock(std::string_view bytes) {
  const auto unit = [&](size_t at) { return UnitAt(bytes, at); };
  const char16_t length = unit(0);
  if (length > brask::kMaxMessageLength) return false;
  size_t at = (1 + size_t{length}) * kUnit;
  for (; at + 1 < bytes.size(); at += kUnit) {
    if (unit(at) != kBlank) return false;
  }
  return at >= bytes.size() || bytes[at] == ' ';
}

// The ordinary case, in which every writer wrote its blocks whole, and the reader came when a
// write had ended: whole blocks from the first byte to the last. The reading of the bytes would
// find just those, at a cost for every offset.
bool IsWholeByLengths(std::string_view bytes) {
  if (bytes.empty() || bytes.size() % kMessageBlockSize != 0) return false;
  for (size_t at = 0; at < bytes.size(); at += kMessageBlockSize) {
    if (!CanBeginBlock(bytes.substr(at, kMessageBlockSize))) return false;
  }
  return true;
}

// The same for a full segment, which ends in the start of the block that did not fit, as one of a
// busy port mostly does: where the blocks to hand on end, when no reading can explain the bytes
// better. A reading puts its blocks only where a window is a block, and if those are just the whole
// blocks in front, no other reading has as many blocks without a tear. One that keeps a later
// start, behind a piece that repeats its first bytes, is only as good, and the earliest start is
// kept.
std::optional<size_t> EndOfWholeBlocksBeforeAStart(std::string_view bytes) {
  const size_t end = bytes.size() - bytes.size() % kMessageBlockSize;
  if (end == 0 || end == bytes.size()) return std::nullopt;
  const Windows windows(bytes);
  if (windows.LongestStart(end) < bytes.size() - end || windows.IsFill(end)) return std::nullopt;
  for (size_t at = 0; at + kMessageBlockSize <= bytes.size(); ++at) {
    if (windows.IsBlock(at) != (at % kMessageBlockSize == 0)) return std::nullopt;
  }
  // As the full reading does, the last block waits for the bytes that finish the start when it may
  // also be a piece and the start of another.
  const size_t lastBlock = end - kMessageBlockSize;
  return MayBePieceAndStart(windows, bytes.size(), lastBlock) ? lastBlock : end;
}

}  // namespace

BlockAssembler::Yield BlockAssembler::Add(std::string_view bytes, bool segmentWasFull) {
  std::string all = std::move(fUnfinished);
  all.append(bytes);
  fUnfinished.clear();
  if (!segmentWasFull && IsWholeByLengths(all)) return {.blocks = std::move(all)};
  if (const auto end = segmentWasFull ? EndOfWholeBlocksBeforeAStart(all) : std::nullopt) {
    fUnfinished = all.substr(*end);
    all.resize(*end);
    return {.blocks = std::move(all)};
  }
  const Reading reading(all);

  Reading::Cut cut = reading.Whole();
  if (segmentWasFull) {
    // A full segment may end in the start of a block, which the next filling finishes. Of two
    // starts that count alike, the earlier is kept, as the next bytes tell whether it is one: a
    // later one may be the end of a fill, behind a block that is made of a piece and the start.
    for (size_t at = all.size() - std::min(all.size(), kLongestPiece); at < all.size(); ++at) {
      if (const auto unfinished = reading.Unfinished(at);
          unfinished && cut.score < unfinished->score &&
          (cut.keepFrom == all.size() || !cut.score.CountsLike(unfinished->score))) {
        cut = *unfinished;
      }
    }
  } else if (cut.score.blocks == 0 && all.size() < kMessageBlockSize) {
    // A fragment that nothing follows yet may still be finished.
    fUnfinished = std::move(all);
    return {};
  }

  std::vector<size_t> blocks = reading.Blocks(cut.readTo);
  // The block in front of a start that is kept may be a piece and the start of another block, which
  // may end there or go on into the start: only the bytes that finish the start tell, so they are
  // read again with them.
  if (cut.keepFrom < all.size() && !blocks.empty() && reading.MayBePieceAndStart(blocks.back())) {
    cut.keepFrom = blocks.back();
    blocks.pop_back();
  }
  Yield yield;
  for (const size_t block : blocks) yield.blocks.append(all, block, kMessageBlockSize);
  fUnfinished = all.substr(cut.keepFrom);
  yield.tornBytes = cut.keepFrom - yield.blocks.size();
  return yield;
}

}  // namespace services
