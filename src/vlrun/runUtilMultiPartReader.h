// The syntax of a multipart body. Bytes pass through as they arrive, so a part of any size needs
// little memory, and any body takes time linear in its length.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vlrun {

// The boundary that a content type names; empty when it names none.
std::string BoundaryOf(std::u16string_view contentType);

// All in UTF-8.
struct PartHeaders {
  std::string name;
  std::optional<std::string> fileName;  // only a file part has one, if only an empty one
  std::string contentType;
};

// The calls follow the body: SkipBoundaryLine, and then for each part ReadHeaders, ReadData and
// AnotherPartFollows.
class MultiPartReader {
 public:
  // Appends more of the body to its argument. False at the end.
  using Source = std::function<bool(std::string&)>;
  using Sink = std::function<void(std::string_view)>;

  // `boundary` is as BoundaryOf gives it, and not empty.
  MultiPartReader(std::string boundary, Source source);

  // Steps over any preamble and the first boundary line. False when there is none.
  bool SkipBoundaryLine();

  // Nothing when the headers are broken or give no name.
  std::optional<PartHeaders> ReadHeaders();

  // Passes the part's data to `sink`, in pieces that are not empty. False when the body ends before
  // the next boundary.
  bool ReadData(const Sink& sink);

  bool AnotherPartFollows();

 private:
  std::string_view Unread() const { return std::string_view(fWindow).substr(fPosition); }
  bool Fill(size_t count);
  bool Skip(std::string_view expected);
  bool PassUntil(std::string_view mark, const Sink& sink);
  std::optional<std::string> ReadLine(size_t longest);
  std::optional<std::string> ReadBoundaryLine();

  std::string fBoundary;
  Source fSource;
  std::string fDelimiter;  // CR LF, the prefix and the boundary
  std::string fWindow;
  size_t fPosition = 0;  // of the first unread byte in the window
};

}  // namespace vlrun
