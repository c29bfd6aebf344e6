#include "services/vlxpUtilsBlocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Brask/bkStreams.h"

namespace services {

using brask::kMessageBlockSize;

namespace {

// A length, that many units of any text, and then nothing but blanks, as far as `bytes` go.
bool IsWellFormed(std::string_view bytes) {
  std::array<char16_t, kMessageBlockSize / 2> units;
  const size_t count = std::min(bytes.size(), kMessageBlockSize) / sizeof(char16_t);
  if (count == 0) return true;
  std::memcpy(units.data(), bytes.data(), count * sizeof(char16_t));
  const std::u16string_view rest(&units[1], count - 1);
  return units[0] <= brask::kMaxMessageLength &&
         rest.find_first_not_of(u' ', units[0]) == std::u16string_view::npos;
}

// In bytes that the lengths cannot explain, a block is more than well formed. The end of one block
// and the start of the next are well formed too, when both texts are short: the blanks pass for a
// length, and the true length and text for the start of a text. So a text found there begins with
// something other than a blank or a control character.
bool LooksLikeBlock(const char* bytes) {
  std::array<char16_t, 2> start;
  std::memcpy(start.data(), bytes, sizeof(start));
  return IsWellFormed({bytes, kMessageBlockSize}) && (start[0] == 0 || start[1] > u' ');
}

size_t CountLikelyBlocks(std::string_view bytes, size_t from) {
  size_t count = 0;
  for (; from + kMessageBlockSize <= bytes.size(); from += kMessageBlockSize) {
    count += LooksLikeBlock(&bytes[from]) ? 1 : 0;
  }
  return count;
}

// Whether blocks from `from` on, and the start of one after them, fit all of `bytes`. A tear
// within them shifts what follows, and that shows at the latest in the start of the next block.
bool LengthsExplain(std::string_view bytes, size_t from) {
  if (from > bytes.size()) return false;
  for (bytes.remove_prefix(from); !bytes.empty();
       bytes.remove_prefix(std::min(bytes.size(), kMessageBlockSize))) {
    if (!IsWellFormed(bytes)) return false;
  }
  return true;
}

// Whether the rest of the unfinished block is in front of `bytes`, as far as the lengths tell.
bool Finishes(std::string_view unfinished, std::string_view bytes, size_t missing) {
  return missing <= bytes.size() &&
         IsWellFormed(std::string(unfinished).append(bytes.substr(0, missing)));
}

// A full segment can have a part of a block at both ends, so its length does not tell where the
// whole ones begin. Where the lengths expect them does: after the rest of the unfinished block, or,
// when its writer gave up, at once. Unless the bytes there are no blocks; then their content
// decides.
size_t FindFirstBlock(std::string_view unfinished, std::string_view bytes, size_t missing) {
  const size_t expected = missing <= bytes.size() ? missing : 0;
  if (Finishes(unfinished, bytes, missing) && LengthsExplain(bytes, missing)) return missing;
  if (LengthsExplain(bytes, 0)) return 0;
  size_t best = expected;
  size_t bestCount = CountLikelyBlocks(bytes, expected);
  for (size_t from = 0; from < kMessageBlockSize && bestCount < bytes.size() / kMessageBlockSize;
       ++from) {
    if (const size_t count = CountLikelyBlocks(bytes, from); count > bestCount) {
      best = from;
      bestCount = count;
    }
  }
  return best;
}

// Where they start, wherever that is. The search runs backwards, because the first bytes of a torn
// block can pass for a block together with most of the next one.
std::vector<size_t> FindLikelyBlocks(std::string_view bytes) {
  std::vector<size_t> starts;
  for (size_t end = bytes.size(); end >= kMessageBlockSize;) {
    if (LooksLikeBlock(&bytes[end - kMessageBlockSize])) {
      end -= kMessageBlockSize;
      starts.push_back(end);
    } else {
      --end;
    }
  }
  std::ranges::reverse(starts);
  return starts;
}

// What the lengths cut and the content could not place better may still hold a piece of a block,
// which is never handed on as a text.
BlockAssembler::Yield WithoutMisfits(BlockAssembler::Yield yield) {
  std::string blocks;
  for (size_t at = 0; at < yield.blocks.size(); at += kMessageBlockSize) {
    const std::string_view block = std::string_view(yield.blocks).substr(at, kMessageBlockSize);
    if (IsWellFormed(block)) {
      blocks.append(block);
    } else {
      yield.tornBytes += block.size();
    }
  }
  yield.blocks = std::move(blocks);
  return yield;
}

}  // namespace

BlockAssembler::Yield BlockAssembler::Add(std::string_view bytes, bool segmentWasFull) {
  Yield yield = CutByLength(bytes, segmentWasFull);
  if (yield.tornBytes == 0 && LengthsExplain(yield.blocks + fUnfinished, 0)) {
    fUnexplained = fUnfinished;
    return yield;
  }
  // When only the start of the next block does not fit, the last whole one is in doubt too.
  const bool onlyTheStartMisfits = yield.tornBytes == 0 && LengthsExplain(yield.blocks, 0);
  const size_t likely =
      CountLikelyBlocks(yield.blocks, 0) - (onlyTheStartMisfits && !yield.blocks.empty() ? 1 : 0);

  const std::string all = fUnexplained + std::string(bytes);
  const std::vector<size_t> starts = FindLikelyBlocks(all);
  const size_t left = all.size() - (starts.empty() ? 0 : starts.back() + kMessageBlockSize);
  fUnexplained = all.substr(all.size() - std::min<size_t>(left, kMessageBlockSize - 1));
  if (starts.size() <= likely) return WithoutMisfits(std::move(yield));

  fUnfinished = fUnexplained;
  yield.blocks.clear();
  for (const size_t start : starts) yield.blocks.append(all, start, kMessageBlockSize);
  yield.tornBytes = all.size() - yield.blocks.size() - fUnfinished.size();
  return yield;
}

BlockAssembler::Yield BlockAssembler::CutByLength(std::string_view bytes, bool segmentWasFull) {
  const size_t missing = (kMessageBlockSize - fUnfinished.size()) % kMessageBlockSize;
  size_t lead = segmentWasFull ? FindFirstBlock(fUnfinished, bytes, missing)
                               : bytes.size() % kMessageBlockSize;
  Yield yield;
  if (lead == missing && Finishes(fUnfinished, bytes, missing)) {
    yield.blocks.append(fUnfinished).append(bytes.substr(0, lead));
  } else {
    // A fragment that nothing follows yet may still be finished.
    if (lead == bytes.size()) lead = 0;
    yield.tornBytes = fUnfinished.size() + lead;
  }
  bytes.remove_prefix(lead);

  const size_t whole = bytes.size() - bytes.size() % kMessageBlockSize;
  yield.blocks.append(bytes.substr(0, whole));
  fUnfinished = bytes.substr(whole);
  return yield;
}

}  // namespace services
