#include "vlrun/runUtilBody.h"

#include <algorithm>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"

namespace vlrun {
namespace {

constexpr uint32_t kLargestPiece = 32768;
// A fifth of the claimed length must have arrived before the rest is given room.
constexpr uint64_t kClaimCredibleShare = 5;

}  // namespace

RequestBody::RequestBody(const platform::isapi::EXTENSION_CONTROL_BLOCK& block) : fBlock(block) {
  if (block.cbTotalBytes != platform::isapi::kUnknownBodyLength) fClaimed = block.cbTotalBytes;
  if (block.lpbData) fAtHand = {reinterpret_cast<const char*>(block.lpbData), block.cbAvailable};
  fArrived = fAtHand.size();
  fEnded = fClaimed && fArrived >= *fClaimed;
}

// The first bytes are kept in pieces of their own, until so many have come that the claimed length
// may be taken at its word. Then one buffer of that length takes them, and the rest is read into
// it. So the body never takes much more than its length, nor more than a few times what has
// arrived. A body without a claimed length is joined once it has ended.
std::string_view RequestBody::Whole() {
  if (fEnded) return fAtHand;
  std::vector<std::string> pieces;
  const auto claimIsCredible = [&] {
    return fClaimed && fArrived * kClaimCredibleShare >= *fClaimed;
  };
  // Each piece is filled before the next is begun: a client that sends a byte at a time must not
  // cost a piece's room for each byte.
  while (!claimIsCredible()) {
    if (pieces.empty() || pieces.back().size() == kLargestPiece) {
      pieces.emplace_back().reserve(kLargestPiece);
    }
    std::string& piece = pieces.back();
    if (!AppendFromClient(piece, kLargestPiece - piece.size())) break;
  }
  fKept.reserve(fEnded ? fArrived : *fClaimed);
  fKept = fAtHand;
  for (std::string& piece : pieces) {
    fKept += piece;
    std::string().swap(piece);
  }
  while (AppendFromClient(fKept)) {
  }
  fAtHand = fKept;
  return fAtHand;
}

void RequestBody::ReleaseWhole() {
  fAtHand = {};
  std::string().swap(fKept);
}

bool RequestBody::AppendNext(std::string& bytes) {
  if (fAtHand.empty()) return AppendFromClient(bytes);
  const std::string_view piece = fAtHand.substr(0, kLargestPiece);
  bytes += piece;
  fAtHand.remove_prefix(piece.size());
  return true;
}

bool RequestBody::NextComesFromClient() const { return fAtHand.empty() && !fEnded; }

bool RequestBody::AppendFromClient(std::string& bytes, uint32_t most) {
  if (fEnded) return false;
  uint32_t count = std::min(most, kLargestPiece);
  if (fClaimed) count = static_cast<uint32_t>(std::min<uint64_t>(count, *fClaimed - fArrived));

  const size_t formerSize = bytes.size();
  bytes.resize(formerSize + count);
  const bool succeeded = fBlock.ReadClient(fBlock.ConnID, bytes.data() + formerSize, &count) != 0;
  if (!succeeded) {
    brask::LogWarning(u"ReadClient returned False. Setting n to 0.");
    count = 0;
  }
  bytes.resize(formerSize + count);

  fArrived += count;
  fEnded = count == 0 || fArrived == fClaimed;
  // A read of no bytes is the regular end only of a body without a length.
  fCutShort = !succeeded || (count == 0 && fClaimed);
  return count > 0;
}

}  // namespace vlrun
