// Finds the message blocks in the bytes that a port receives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace services {

// A writer puts a block into the segment in one step, unless the segment fills up. Then the rest of
// the block opens the next filling, or never comes, because the writer has given up or died. A
// faulty writer may also put the start of a block anywhere, and mostly writes the block whole after
// it. So the bytes hold whole blocks and pieces, each piece the start of a block, and a segment
// that was not full ends where a write ended.
//
// The assembler finds the blocks by their form: a length of at most 159 units, and only blanks
// after the text. Of the ways to cut the bytes into blocks and pieces it takes the one with the
// most blocks less tears, a piece that the block right after it repeats being no tear unless that
// block's length is a blank, as the units of a fill are; of equal ones the one with the fewest
// tears; then the one whose texts hold the fewest control characters, which texts do not hold but
// most lengths are; then the one with the fewest pieces that begin as the end of a block's fill
// does, with two blanks or with nothing but blanks, as no text begins with a blank; and then the
// one that keeps the earlier block. So it hands on every whole block and no piece, unless pieces
// and the blocks around them can also be cut into as many blocks less tears, or more, as a piece
// and the start of the block after it can when they have the very form of a block, with no control
// character in its text, and the rest of that block the form of a piece; and it counts every byte
// that it drops. A full segment may end in the start of a block, which it keeps for the next bytes,
// the earliest of the starts that count alike, together with the block in front of it when that
// block may also be a piece and the start of another, as it keeps a segment that holds only a
// fragment. Each call does a bounded amount of work for each byte.
class BlockAssembler {
 public:
  struct Yield {
    std::string blocks;    // whole ones
    size_t tornBytes = 0;  // given up as parts of blocks that will never be whole
  };

  // `bytes` is everything that waited in the segment at one moment. Called by one thread at a time.
  Yield Add(std::string_view bytes, bool segmentWasFull);

 private:
  std::string fUnfinished;  // what may be the start of a block
};

}  // namespace services
