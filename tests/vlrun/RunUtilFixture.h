#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Isapi.h"
#include "services/Services.h"
#include "support/ExampleConfig.h"
#include "vlrun/runUtil.h"
#include "vlrun/runUtilUploads.h"

namespace test {

// The sample configuration, with nothing cached.
class RunUtilFixture : public testing::Test {
 protected:
  RunUtilFixture() { vlrun::SetUploadTimeoutMS(100'000); }
  // The body of a destructor runs before the members go, so both finalizers still find the
  // configuration in place.
  ~RunUtilFixture() override {
    vlrun::FinalizeRunUtil();
    services::FinalizeServices();
  }

  ExampleConfig config;
};

// How a body reaches the runner. By default it is all preloaded.
struct Delivery {
  size_t preloaded = SIZE_MAX;
  size_t piece = SIZE_MAX;  // the most that one read gives
  bool chunked = false;
  uint32_t missing = 0;  // claimed beyond what is sent
  bool endsInFailure = false;
};

// A control block that can deliver a body, and nothing else.
class BodySender {
 public:
  // Members are initialised in the order of their declaration, and each of these needs the one
  // before: fPreloaded is cut from fBytes, and fSent is its length. substr stops at the end of the
  // body, so SIZE_MAX preloads it all.
  BodySender(std::string bytes, const Delivery& delivery)
      : fBytes(std::move(bytes)),
        fPreloaded(fBytes.substr(0, delivery.preloaded)),
        fDelivery(delivery),
        fSent(fPreloaded.size()) {
    fBlock.ConnID = this;
    fBlock.cbTotalBytes = delivery.chunked
                              ? platform::isapi::kUnknownBodyLength
                              : static_cast<uint32_t>(fBytes.size()) + delivery.missing;
    fBlock.cbAvailable = static_cast<uint32_t>(fSent);
    fBlock.lpbData = fSent > 0 ? reinterpret_cast<uint8_t*>(fPreloaded.data()) : nullptr;
    fBlock.ReadClient = [](void* self, void* buffer, uint32_t* size) {
      return static_cast<BodySender*>(self)->Read(buffer, size);
    };
  }
  // The block points at this object and into fPreloaded, so a copy would still refer to the
  // original.
  BodySender(const BodySender&) = delete;
  BodySender& operator=(const BodySender&) = delete;

  const platform::isapi::EXTENSION_CONTROL_BLOCK& Block() const { return fBlock; }
  size_t Unsent() const { return fBytes.size() - fSent; }

 private:
  platform::isapi::Bool Read(void* buffer, uint32_t* size) {
    EXPECT_LE(fSent + *size, fBlock.cbTotalBytes) << "a server would wait for ever";
    EXPECT_FALSE(fEnded) << "read after the end";
    // The end is a read of its own. With 10 bytes, 4 preloaded and pieces of 3, two reads give 3
    // bytes each, and the third gives none or fails, as endsInFailure says.
    fEnded = Unsent() == 0;
    if (fEnded && fDelivery.endsInFailure) return platform::isapi::kFalse;
    *size = static_cast<uint32_t>(std::min({size_t{*size}, fDelivery.piece, Unsent()}));
    std::memcpy(buffer, fBytes.data() + fSent, *size);
    fSent += *size;
    return platform::isapi::kTrue;
  }

  std::string fBytes;
  std::string fPreloaded;
  Delivery fDelivery;
  size_t fSent;
  bool fEnded = false;
  platform::isapi::EXTENSION_CONTROL_BLOCK fBlock{};
};

}  // namespace test
