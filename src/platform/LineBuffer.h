// Cuts the output of a child process into lines, for both back ends.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace platform {

class LineBuffer {
 public:
  // Blocks until it has read some bytes, and gives their number; 0 at the end.
  using Source = std::function<size_t(std::span<char>)>;

  explicit LineBuffer(Source source) : fSource(std::move(source)) {}

  // Without its line end, which the last line may lack.
  std::optional<std::string> ReadLine() {
    while (fUnread.find('\n') == std::string::npos && ReadMore()) continue;
    if (fUnread.empty()) return std::nullopt;
    std::string line = fUnread.substr(0, fUnread.find('\n'));
    fUnread.erase(0, line.size() + 1);
    if (line.ends_with('\r')) line.pop_back();
    return line;
  }

  // Keeps the rest for ReadLine, so that the writer cannot get stuck on a full pipe.
  void ReadToEnd() {
    while (ReadMore()) continue;
  }

 private:
  bool ReadMore() {
    std::array<char, 4096> bytes;
    const size_t count = fSource(bytes);
    fUnread.append(bytes.data(), count);
    return count != 0;
  }

  Source fSource;
  std::string fUnread;
};

}  // namespace platform
