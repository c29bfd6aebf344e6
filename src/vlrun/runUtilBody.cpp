#include "vlrun/runUtilBody.h"

#include <algorithm>

#include "Brask/QM_CodeSiteInterface.h"

namespace vlrun {
namespace {

constexpr uint32_t kLargestPiece = 32768;

}  // namespace

RequestBody::RequestBody(const platform::isapi::EXTENSION_CONTROL_BLOCK& block) : fBlock(block) {
  if (block.cbTotalBytes != platform::isapi::kUnknownBodyLength) fClaimed = block.cbTotalBytes;
  if (block.lpbData) fAtHand = {reinterpret_cast<const char*>(block.lpbData), block.cbAvailable};
  fArrived = fAtHand.size();
  fEnded = fClaimed && fArrived >= *fClaimed;
}

std::string_view RequestBody::Whole() {
  if (fEnded) return fAtHand;
  fKept = fAtHand;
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

bool RequestBody::AppendFromClient(std::string& bytes) {
  if (fEnded) return false;
  uint32_t count = kLargestPiece;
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
