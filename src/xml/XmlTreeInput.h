// The text that the parser has yet to read. Internal to the XML layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Stream.h"
#include "xml/XmlTreeEncoding.h"

namespace xml {

// Hands out UTF-8. Bytes in another encoding are converted once, as a whole; UTF-8 and plain ASCII
// are not even copied. The bytes must outlive the input.
class Input {
 public:
  // UTF-8, taken as it is. `origin` is the position of the first byte in its stream.
  explicit Input(std::string_view utf8, int64_t origin = 0);
  // A zero character ends this text. Raises EStreamError for an unsupported encoding.
  Input(std::string_view bytes, TStringEncodingType encoding, int64_t origin);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  TStringEncodingType Encoding() const { return fEncoding; }
  // The rest is UTF-8 after all. Only ANSI gives way, as it is only ever a guess.
  void SwitchToUtf8();

  // Both in the stream's own bytes.
  int64_t Position();
  int64_t Size() const { return fOrigin + std::ssize(fBytes); }

  std::string_view Rest() const { return fRest; }
  bool AtEnd() const { return fRest.empty(); }

  // Consumes `count` bytes, or all that are left.
  std::string_view Take(size_t count) {
    const std::string_view taken = fRest.substr(0, count);
    fRest.remove_prefix(taken.size());
    return taken;
  }
  void SkipBlanks();
  void SkipCharacter();

 private:
  void StartText(std::string_view text);

  std::string_view fBytes;
  TStringEncodingType fEncoding;
  int64_t fOrigin;
  std::string fConverted;  // empty while the text is read in place
  std::string_view fRest;
  // Position has measured the text up to here, and found that many of the bytes.
  const char* fMeasuredTo;
  size_t fMeasuredBytes = 0;
};

// Whether a terminator between quotes is passed over.
enum class Quotes { Ignore, Skip };

// These consume the terminator and give what stood before it; without one they consume all.
std::optional<std::string_view> XmlReadToTerminator(Input& input, std::string_view terminator,
                                                    Quotes quotes = Quotes::Ignore);
inline std::optional<std::string_view> XmlReadToChar(Input& input, char terminator) {
  return XmlReadToTerminator(input, {&terminator, 1}, Quotes::Skip);
}

// Lets `read` consume from the rest of a codec stream or of a stream of UTF-8, and then leaves the
// stream behind what was consumed. UTF-8 that holds a zero character is refused, in the name of
// the node that was to read it, and the stream is left where it was.
void ReadAsInput(platform::Stream& stream, std::string_view readerName,
                 const std::function<void(Input&)>& read);

}  // namespace xml
