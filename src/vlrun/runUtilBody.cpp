#include "vlrun/runUtilBody.h"

#include <algorithm>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"

namespace vlrun {
namespace {

constexpr uint32_t kLargestPiece = 32768;
// The room reserved for a body that claims no length; a longer one moves as it grows.
constexpr uint64_t kUnclaimedRoom = uint64_t{1} << 32;

}  // namespace

RequestBody::RequestBody(const platform::isapi::EXTENSION_CONTROL_BLOCK& block) : fBlock(block) {
  if (block.cbTotalBytes != platform::isapi::kUnknownBodyLength) fClaimed = block.cbTotalBytes;
  if (block.lpbData) fAtHand = {reinterpret_cast<const char*>(block.lpbData), block.cbAvailable};
  fArrived = fAtHand.size();
  fEnded = fClaimed && fArrived >= *fClaimed;
}

// The room for the claimed length is address space alone until the bytes fill it, so a client that
// claims much and sends little costs what it sent. A body without a claimed length grows in the
// same way, and so is never joined from pieces.
std::string_view RequestBody::Whole() {
  if (fEnded) return fAtHand;
  platform::ReservedBuffer kept(fClaimed ? uint64_t{*fClaimed} : kUnclaimedRoom);
  kept.Append(fAtHand);
  while (!fEnded) {
    const uint32_t most = NextReadSize();
    kept.Extend(ReadFromClient(kept.Room(most).data(), most));
  }
  fKept = std::move(kept);
  fAtHand = fKept.View();
  return fAtHand;
}

void RequestBody::ReleaseWhole() {
  fAtHand = {};
  fKept = {};
}

bool RequestBody::AppendNext(std::string& bytes) {
  if (fAtHand.empty()) return AppendFromClient(bytes);
  const std::string_view piece = fAtHand.substr(0, kLargestPiece);
  bytes += piece;
  fAtHand.remove_prefix(piece.size());
  return true;
}

bool RequestBody::NextComesFromClient() const { return fAtHand.empty() && !fEnded; }

bool RequestBody::AppendFromClient(std::string& bytes) {
  if (fEnded) return false;
  const uint32_t most = NextReadSize();
  const size_t formerSize = bytes.size();
  bytes.resize(formerSize + most);
  const uint32_t count = ReadFromClient(bytes.data() + formerSize, most);
  bytes.resize(formerSize + count);
  return count > 0;
}

uint32_t RequestBody::NextReadSize() const {
  if (!fClaimed) return kLargestPiece;
  return static_cast<uint32_t>(std::min<uint64_t>(kLargestPiece, *fClaimed - fArrived));
}

uint32_t RequestBody::ReadFromClient(char* into, uint32_t most) {
  uint32_t count = most;
  const bool succeeded = fBlock.ReadClient(fBlock.ConnID, into, &count) != 0;
  if (!succeeded) {
    brask::LogWarning(u"ReadClient returned False. Setting n to 0.");
    count = 0;
  }
  // A server that tells of more than it had room for is not believed.
  count = std::min(count, most);
  fArrived += count;
  fEnded = count == 0 || fArrived == fClaimed;
  // A read of no bytes is the regular end only of a body without a length.
  fCutShort = !succeeded || (count == 0 && fClaimed);
  return count;
}

}  // namespace vlrun
