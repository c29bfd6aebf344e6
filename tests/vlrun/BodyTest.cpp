#include "vlrun/runUtilBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "RunUtilFixture.h"
#include "platform/HeapCount.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/Text.h"
#include "services/vlEscape.h"
#include "vlrun/runUtilForms.h"

namespace vlrun {
namespace {

using platform::isapi::EXTENSION_CONTROL_BLOCK;
using test::BodySender;
using test::Delivery;

// While a body arrives it may take an eighth more than has arrived, and beside that the room of a
// read with its eighth and a step of commit.
constexpr double kShare = 1.125;
constexpr int64_t kAllowance = 100 << 10;

// Bytes of every value, which the body must keep as they came.
std::string Noise(size_t size) {
  std::mt19937 random(static_cast<uint32_t>(size));
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Passes each read on to `inner`, and looks first at the peak of the heap since it began: the most
// by which that has stood above the bound for what had arrived.
class MemoryWatch {
 public:
  explicit MemoryWatch(const EXTENSION_CONTROL_BLOCK& inner) : fInner(inner), fBlock(inner) {
    fBlock.ConnID = this;
    fBlock.ReadClient = [](void* self, void* buffer, uint32_t* size) {
      return static_cast<MemoryWatch*>(self)->Read(buffer, size);
    };
    fArrived = inner.cbAvailable;
    platform::CountHeapOf(platform::ProgramFileName());
    fBefore = platform::heap_count::Current().now;
  }

  const EXTENSION_CONTROL_BLOCK& Block() const { return fBlock; }

  double Excess() {
    Look();
    return fExcess;
  }

 private:
  platform::isapi::Bool Read(void* buffer, uint32_t* size) {
    Look();
    const platform::isapi::Bool succeeded = fInner.ReadClient(fInner.ConnID, buffer, size);
    if (succeeded) fArrived += *size;
    return succeeded;
  }

  void Look() {
    const auto peak = static_cast<double>(platform::heap_count::Current().peak - fBefore);
    fExcess = std::max(fExcess, peak - (kShare * static_cast<double>(fArrived) + kAllowance));
  }

  const EXTENSION_CONTROL_BLOCK& fInner;
  EXTENSION_CONTROL_BLOCK fBlock;
  uint64_t fArrived = 0;
  int64_t fBefore = 0;
  double fExcess = 0;
};

// How much of the body the client claims.
enum class Claim { Exact, FiveTimes, Half, None };

TEST(RequestBody, WholeHoldsAtMostAnEighthMoreThanHasArrived) {
  constexpr size_t kSize = 2 << 20;
  const std::string bytes = Noise(kSize);
  for (const Claim claim : {Claim::Exact, Claim::FiveTimes, Claim::Half, Claim::None}) {
    for (const size_t preloaded : {size_t{0}, size_t{3}, size_t{49152}}) {
      for (const size_t piece : {size_t{1}, size_t{4099}, size_t{32768}, SIZE_MAX}) {
        BodySender sender(bytes, {.preloaded = preloaded,
                                  .piece = piece,
                                  .chunked = claim == Claim::None,
                                  .missing = claim == Claim::FiveTimes ? uint32_t{4 * kSize} : 0});
        EXTENSION_CONTROL_BLOCK block = sender.Block();
        if (claim == Claim::Half) block.cbTotalBytes = kSize / 2;
        MemoryWatch watch(block);
        RequestBody body(watch.Block());
        const std::string_view whole = body.Whole();
        const auto shown = testing::Message()
                           << "claim " << static_cast<int>(claim) << ", preloaded " << preloaded
                           << ", pieces of " << piece;
        EXPECT_LE(watch.Excess(), 0) << shown;
        EXPECT_EQ(whole,
                  std::string_view(bytes).substr(0, claim == Claim::Half ? kSize / 2 : kSize))
            << shown;
        EXPECT_EQ(body.CutShort(), claim == Claim::FiveTimes) << shown;
      }
    }
  }
}

class FormMemory : public test::RunUtilFixture {
 protected:
  struct Expanded {
    Form form;
    double peak = 0;  // bytes that the heap and the commits held at most beside what was there
  };

  // Decodes a multipart body of boundary XyZ as it comes.
  static Expanded Expand(const std::string& bytes, const Delivery& delivery) {
    BodySender sender(bytes, delivery);
    platform::CountHeapOf(platform::ProgramFileName());
    const int64_t before = platform::heap_count::Current().now;
    platform::heap_count::RestartPeak();
    RequestBody body(sender.Block());
    Form form = ExpandVars(body, {u"multipart/form-data; boundary=XyZ", u"page", u"main"});
    return {std::move(form), static_cast<double>(platform::heap_count::Current().peak - before)};
  }
};

// Beside the body and its text, the decoding holds pieces of the text of 64 KiB, in UTF-16 and as
// they came.
constexpr int64_t kTextPieces = 256 << 10;

// A field of a multipart body is held once, beside the text that is made of it, whatever its
// characters: in UTF-8 that text may be shorter than the field, and line breaks make it longer.
TEST_F(FormMemory, AMultiPartFieldTakesAnEighthMoreThanItsBytesBesideItsText) {
  constexpr size_t kSize = 2 << 20;
  const struct {
    const char* name;
    std::string_view unit;
  } classes[] = {{"ASCII", "x"},
                 {"raw \u00e9", "\xC3\xA9"},
                 {"CJK", "\xE4\xB8\xAD"},
                 {"bytes that go on with no character", "\x80"},
                 {"line breaks", "\r\n"}};
  for (const auto& c : classes) {
    std::string value;
    while (value.size() < kSize) value += c.unit;
    const std::string bytes =
        "--XyZ\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n" + value + "\r\n--XyZ--\r\n";
    for (const bool chunked : {false, true}) {
      const auto [form, peak] = Expand(bytes, {.preloaded = 0, .piece = 32768, .chunked = chunked});
      const double text = static_cast<double>(form.text.size() * sizeof(char16_t));
      EXPECT_LE(peak, kShare * static_cast<double>(bytes.size()) + text + kAllowance + kTextPieces)
          << c.name << (chunked ? ", chunked" : "");
      EXPECT_EQ(form.text.size(), services::EscapeLineBreaks(platform::Utf16(value)).size() + 22)
          << c.name;
    }
  }
}

// Many short fields are held in little more room than their bytes, beside their text, and not each
// in a string of its own; and each arrives as it came, also across the step into reserved room.
TEST_F(FormMemory, ManyShortMultiPartFieldsTakeAnEighthMoreThanTheBodyBesideTheirText) {
  constexpr size_t kSize = 2 << 20;
  const struct {
    const char* name;
    std::string_view headers;
    std::string_view line;  // "name=value", a number put before the value
  } shapes[] = {
      {"a number alone", "content-disposition:;name=a", "a="},
      {"a number and a byte", "content-disposition:;name=a", "a=b"},
      {"words", "Content-Disposition: form-data; name=\"field\"", "field=Some text"},
      {"CJK", "content-disposition:;name=a", "a=\xE4\xB8\xAD"},
  };
  for (const auto& shape : shapes) {
    const std::string_view value = shape.line.substr(shape.line.find('=') + 1);
    std::string bytes = "--XyZ";
    std::string lines = "[Form Literal]\r\n";
    // Each field its own, so that none could pass for another.
    for (size_t number = 0; bytes.size() < kSize; ++number) {
      const std::string numbered = std::to_string(number).append(value);
      bytes.append("\r\n").append(shape.headers).append("\r\n\r\n").append(numbered);
      bytes.append("\r\n--XyZ");
      lines.append(shape.line.substr(0, shape.line.size() - value.size())).append(numbered);
      lines.append("\r\n");
    }
    bytes += "--\r\n";
    lines += "\r\n";
    for (const bool chunked : {false, true}) {
      const auto [form, peak] = Expand(bytes, {.preloaded = 0, .piece = 32768, .chunked = chunked});
      const double text = static_cast<double>(form.text.size() * sizeof(char16_t));
      EXPECT_LE(peak, kShare * static_cast<double>(bytes.size()) + text + kAllowance + kTextPieces)
          << shape.name << (chunked ? ", chunked" : "");
      EXPECT_TRUE(platform::Utf8(form.text) == lines) << shape.name;
    }
  }
}

// Each file of a multipart body is held as its name, to be deleted with the request, and as its
// line of the [Form File] section, which is made beside the text and then copied into it. So many
// small files take little more than that beside the text, and no string of their own for each line.
TEST_F(FormMemory, ManySmallFilesTakeLittleMoreThanTheirNamesAndLinesBesideTheText) {
  constexpr size_t kFiles = 8000;
  std::string bytes = "--XyZ";
  for (size_t number = 0; number < kFiles; ++number) {
    bytes.append("\r\ncontent-disposition:;name=f;filename=").append(std::to_string(number));
    bytes.append("\r\n\r\nx\r\n--XyZ");
  }
  bytes += "--\r\n";
  const auto [form, peak] = Expand(bytes, {.preloaded = 0, .piece = 32768});
  ASSERT_EQ(form.files.Names().size(), kFiles);
  double names = 0;
  for (const std::u16string& name : form.files.Names()) {
    names += static_cast<double>((name.size() + 1) * sizeof(char16_t));
  }
  const double text = static_cast<double>(form.text.size() * sizeof(char16_t));
  const double section =
      static_cast<double>((form.text.size() - form.text.find(u"[Form File]")) * sizeof(char16_t));
  // A name is a string of its own, in a vector that may have room for twice as many; the section
  // may have room for twice its length.
  const double held = names + 3 * sizeof(std::u16string) * kFiles + 2 * section;
  EXPECT_LE(peak,
            kShare * static_cast<double>(bytes.size()) + text + held + kAllowance + kTextPieces);
}

// The headers of a part are held while they are read; one huge line of them is no header.
TEST_F(FormMemory, AHugeHeaderLineTakesNoMoreThanTheBody) {
  const std::string huge(2 << 20, 'x');
  const std::string headers[] = {
      "X-" + huge,
      "Content-Disposition: form-data; name=\"" + huge + "\"",
      "Content-Disposition: form-data; name=\"v\"; filename=\"" + huge + "\"",
      "Content-Disposition: form-data; name=\"v\"\r\nContent-Type: " + huge,
  };
  for (const std::string& header : headers) {
    const std::string bytes = "--XyZ\r\n" + header + "\r\n\r\nv\r\n--XyZ--\r\n";
    const auto [form, peak] = Expand(bytes, {.preloaded = 0, .piece = 32768});
    EXPECT_LE(peak, kShare * static_cast<double>(bytes.size()) + kAllowance)
        << header.substr(0, 40);
    EXPECT_EQ(platform::Utf8(form.text), "[Form Literal]\r\n") << header.substr(0, 40);
  }
}

}  // namespace
}  // namespace vlrun
