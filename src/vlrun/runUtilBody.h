#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Isapi.h"
#include "platform/ReservedBuffer.h"

namespace vlrun {

// The body of one request: the bytes that the server has preloaded, then those that the client is
// still sending. While Whole reads the body, the memory that it commits grows with what has
// arrived, to at most an eighth more and 100 KiB, whatever length is claimed; where the address
// space for that length is short, or a body without one outgrows 4 GiB, it holds two copies for a
// moment as it grows. The body is kept in that memory, with no second copy. It belongs to the
// request's thread and must not outlive the request. After an exception it is of no further use.
class RequestBody {
 public:
  // Reads nothing yet.
  explicit RequestBody(const platform::isapi::EXTENSION_CONTROL_BLOCK& block);
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // All the bytes, read by the first call and kept while this object lives. AppendNext still gives
  // them afterwards, but must not have been called before.
  std::string_view Whole();

  // Gives up the bytes that Whole has kept, which it must not give again.
  void ReleaseWhole();

  // Appends the next piece to `bytes` without keeping it. False at the end.
  bool AppendNext(std::string& bytes);

  // Whether AppendNext would have to wait for the client.
  bool NextComesFromClient() const;

  // The length that the client claims; when it claims none, the bytes that have arrived so far. So
  // ask after the body has been read.
  uint64_t ContentLength() const { return fClaimed.value_or(fArrived); }
  bool LengthIsClaimed() const { return fClaimed.has_value(); }

  // Whether the reading has ended before the body did.
  bool CutShort() const { return fCutShort; }

 private:
  // Appends what one read takes. False at the end.
  bool AppendFromClient(std::string& bytes);
  // The most that the next read may take.
  uint32_t NextReadSize() const;
  // Reads at most `most` bytes into `into`, and gives how many came: 0 at the end.
  uint32_t ReadFromClient(char* into, uint32_t most);

  const platform::isapi::EXTENSION_CONTROL_BLOCK& fBlock;
  std::optional<uint32_t> fClaimed;
  platform::ReservedBuffer fKept;
  std::string_view fAtHand;  // of the preloaded or the kept bytes, what AppendNext has yet to give
  uint64_t fArrived = 0;
  bool fEnded = false;  // nothing more will come from the client
  bool fCutShort = false;
};

}  // namespace vlrun
