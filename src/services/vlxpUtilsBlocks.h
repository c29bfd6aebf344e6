// Finds the message blocks in the bytes that a port receives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace services {

// A writer puts a block into the segment in one step, unless the segment fills up. Then the rest of
// the block opens the next filling, or never comes, because the writer has given up or died. So
// what is taken from the segment is always: perhaps the rest of a block, whole blocks, and, only if
// the segment was full, the start of a block. That is enough to stay in step without a time-out.
//
// A faulty writer can tear a block anywhere. So that this does not cost the blocks of others, the
// content decides whenever it shows more blocks than the lengths do.
class BlockAssembler {
 public:
  struct Yield {
    std::string blocks;    // whole ones
    size_t tornBytes = 0;  // given up as parts of blocks that will never be whole
  };

  // `bytes` is everything that waited in the segment at one moment.
  Yield Add(std::string_view bytes, bool segmentWasFull);

 private:
  Yield CutByLength(std::string_view bytes, bool segmentWasFull);

  std::string fUnfinished;   // the start of a block, as the lengths have it
  std::string fUnexplained;  // what followed the last block that looked like one
};

}  // namespace services
