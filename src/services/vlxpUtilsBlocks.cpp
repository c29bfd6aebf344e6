#include "services/vlxpUtilsBlocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Brask/bkStreams.h"

namespace services {

using brask::kMessageBlockSize;

namespace {

// A length, a text that begins with a word, and then nothing but blanks.
bool LooksLikeBlock(const char* bytes) {
  std::array<char16_t, kMessageBlockSize / 2> units;
  std::memcpy(units.data(), bytes, kMessageBlockSize);
  const std::u16string_view rest(&units[1], brask::kMaxMessageLength);
  return rest.front() >= u'A' && units[0] <= rest.size() &&
         rest.find_first_not_of(u' ', units[0]) == std::u16string_view::npos;
}

size_t CountLikelyBlocks(std::string_view bytes, size_t from) {
  size_t count = 0;
  for (; from + kMessageBlockSize <= bytes.size(); from += kMessageBlockSize) {
    count += LooksLikeBlock(&bytes[from]) ? 1 : 0;
  }
  return count;
}

// A full segment can have a part of a block at both ends, so its length does not tell where the
// whole ones begin. Their content does; `expected` holds unless another place fits better.
size_t FindFirstBlock(std::string_view bytes, size_t expected) {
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

}  // namespace

BlockAssembler::Yield BlockAssembler::Add(std::string_view bytes, bool segmentWasFull) {
  Yield yield = CutByLength(bytes, segmentWasFull);
  const size_t likely = CountLikelyBlocks(yield.blocks, 0);
  if (yield.tornBytes == 0 && likely * kMessageBlockSize == yield.blocks.size()) {
    fUnexplained = fUnfinished;
    return yield;
  }

  const std::string all = fUnexplained + std::string(bytes);
  const std::vector<size_t> starts = FindLikelyBlocks(all);
  const size_t left = all.size() - (starts.empty() ? 0 : starts.back() + kMessageBlockSize);
  fUnexplained = all.substr(all.size() - std::min<size_t>(left, kMessageBlockSize - 1));
  if (starts.size() <= likely) return yield;

  fUnfinished = fUnexplained;
  yield.blocks.clear();
  for (const size_t start : starts) yield.blocks.append(all, start, kMessageBlockSize);
  yield.tornBytes = all.size() - yield.blocks.size() - fUnfinished.size();
  return yield;
}

BlockAssembler::Yield BlockAssembler::CutByLength(std::string_view bytes, bool segmentWasFull) {
  const size_t missing = (kMessageBlockSize - fUnfinished.size()) % kMessageBlockSize;
  size_t lead = segmentWasFull ? FindFirstBlock(bytes, missing <= bytes.size() ? missing : 0)
                               : bytes.size() % kMessageBlockSize;
  Yield yield;
  if (lead == missing) {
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
