/*
 * Builds POST requests whose bodies grow to a wanted size. The builders for demo:echo start a body
 * with room reserved, fill it with numbered fields or one repeated text, and close it with
 * kLastValue, so that whoever reads the echo can tell that the end came through. Post then wraps
 * body, type and target into a request. The upload differs: it carries only the head of a file
 * part and makes the rest while it is read.
 */
#include "Bodies.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace bench {
namespace {

constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr char kMultipartType[] = "multipart/form-data; boundary=bench-boundary";
// Has no line break in front, so what stands before it must end with one. The caller adds the name
// and the blank line.
constexpr std::string_view kPartHead = "--bench-boundary\r\nContent-Disposition: form-data; name=";
constexpr std::string_view kFileHead =
    "file; filename=\"a.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
// Starts with the line break that belongs to the boundary, so it can follow the last byte of a
// value or file directly.
constexpr std::string_view kMultipartEnd = "\r\n--bench-boundary--\r\n";

// With room for all of it, so that making a body frees no memory for the runner to find warm.
std::string StartBody(size_t size, std::string_view start = {}) {
  // Covers the ending and what the fill runs over by, which is less than one field or one repeated
  // text. The longest ending, that of EndMultipart, is 97 bytes.
  constexpr size_t kSlack = 1024;
  std::string body(start);
  body.reserve(size + kSlack);
  return body;
}

void AddNumberedFields(std::string& body, size_t size, std::string_view before,
                       std::string_view after) {
  // The size is tested before each field, so the last field stays whole and a body that is already
  // full gets none.
  for (int number = 0; body.size() < size; ++number) {
    body.append(before).append("field").append(std::to_string(number)).append(after);
  }
}

// Appends `text` until the body holds `size` bytes or more.
void Repeat(std::string& body, size_t size, std::string_view text) {
  while (body.size() < size) body.append(text);
}

// A form of one value, `text` again and again after `start`, and the field that every form ends
// with.
std::string OneValueForm(size_t size, std::string_view start, std::string_view text) {
  // `start` counts toward the size. For size 10, text= and %41 the body goes from 5 to 8 to 11
  // bytes and stops, and the last field brings it to 29.
  std::string body = StartBody(size, start);
  Repeat(body, size, text);
  body.append("&last=").append(kLastValue);
  return body;
}

// The field that every multipart body ends with, and the end.
std::string EndMultipart(std::string body) {
  // The text so far must end with a line break, or the boundary would not begin a line and the
  // last part would be taken for more of what precedes it.
  body.append(kPartHead).append("last\r\n\r\n").append(kLastValue).append(kMultipartEnd);
  return body;
}

vlhost::Request Post(std::string target, std::string type, std::string body) {
  return {.method = "POST",
          .target = std::move(target),
          .headers = {{"Content-Type", std::move(type)}},
          .body = std::move(body)};
}

}  // namespace

vlhost::Request FormRequest(size_t size) {
  std::string body = StartBody(size);
  AddNumberedFields(body, size, "", "=Some+ordinary+text%2C+as+people+type+it&");
  body.append("last=").append(kLastValue);
  return Post("?demo:echo", kFormType, std::move(body));
}

vlhost::Request ChunkedEscapesRequest(size_t size) {
  std::string body = OneValueForm(size, "text=", "%41");
  vlhost::Request request = Post("?demo:echo", kFormType, std::move(body));
  request.chunked = true;
  return request;
}

vlhost::Request EncodedFormRequest(size_t size) {
  std::string body = OneValueForm(size, "picture=data%3Aimage%2Fpng%3Bbase64%2C",
                                  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB%2BCAYAAAAf%2FPz");
  return Post("?demo:echo", kFormType, std::move(body));
}

vlhost::Request JsonRequest(size_t size) {
  std::string body = StartBody(size, "{\n");
  AddNumberedFields(body, size, "  \"", "\": {\"text\": \"Some text\", \"list\": [1, true]},\n");
  body.append("  \"last\": \"").append(kLastValue).append("\"\n}");
  return Post("?demo:echo", "application/json", std::move(body));
}

vlhost::Request MultipartRequest(size_t size) {
  std::string body = StartBody(size);
  // The head of 121 bytes and the file count toward the size: for 1000 the fields begin at byte
  // 623 and fill up the rest.
  body.append(kPartHead).append(kFileHead).append(size / 2, 'x').append("\r\n");
  AddNumberedFields(body, size, kPartHead, "\r\n\r\nSome ordinary text, as people type it\r\n");
  return Post("?demo:echo", kMultipartType, EndMultipart(std::move(body)));
}

vlhost::Request XmlRequest(size_t size) {
  std::string body = StartBody(size, "<?xml version=\"1.0\"?>\r\n<form>\r\n");
  AddNumberedFields(body, size, "  <", ">Some text &amp; more, as people type it</field>\r\n");
  body.append("  <last>").append(kLastValue).append("</last>\r\n</form>\r\n");
  return Post("?demo:echo", "text/xml", std::move(body));
}

vlhost::Request MultipartFieldRequest(size_t size) {
  std::string body = StartBody(size);
  body.append(kPartHead).append("text\r\n\r\n");
  Repeat(body, size, "Some ordinary text, as people type it. ");
  // append returns a reference, so without the move the whole body would be copied.
  return Post("?demo:echo", kMultipartType, EndMultipart(std::move(body.append("\r\n"))));
}

vlhost::Request PreambleRequest(size_t size) {
  std::string body = StartBody(size);
  Repeat(body, size, "A preamble that no part holds, ");
  return Post("?demo:echo", kMultipartType, EndMultipart(std::move(body.append("\r\n"))));
}

vlhost::Request Utf8FormRequest(size_t size) {
  // Composed and decomposed.
  std::string body = OneValueForm(size, "text=", "\xC3\xA9, e\xCC\x81, ");
  return Post("?demo:echo", kFormType, std::move(body));
}

vlhost::Request ReturnsFormRequest(size_t size) {
  std::string body = StartBody(size, "text=");
  body.append(size, '\r').append("&last=").append(kLastValue);
  return Post("?demo:echo", kFormType, std::move(body));
}

vlhost::Request ShortFieldsRequest(size_t size) {
  std::string body = StartBody(size);
  Repeat(body, size, "a&");
  body.append("last=").append(kLastValue);
  return Post("?demo:echo", kFormType, std::move(body));
}

vlhost::Request EmptyFieldsRequest(size_t size) {
  std::string body = StartBody(size);
  body.append(size, '&').append("last=").append(kLastValue);
  return Post("?demo:echo", kFormType, std::move(body));
}

vlhost::Request BracketXmlRequest(size_t size) {
  std::string body = StartBody(size, "<?xml version=\"1.0\"?>\r\n<form>\r\n");
  Repeat(body, size, "[a]\r\n");
  body.append("<last>").append(kLastValue).append("</last>\r\n</form>\r\n");
  return Post("?demo:echo", "text/xml", std::move(body));
}

vlhost::Request ReturnsTextRequest(size_t size) {
  std::string body = StartBody(size);
  body.append(size, '\r').append(kLastValue);
  return Post("?demo:echo", "text/plain", std::move(body));
}

namespace {

// Four characters of three bytes each, so a copy is 12 bytes and gives four UTF-16 units.
constexpr std::string_view kCjk = "\xE4\xB8\xAD\xE6\x96\x87\xE3\x81\xAE\xE6\x96\x87";

}  // namespace

vlhost::Request CjkTextRequest(size_t size) {
  std::string body = StartBody(size);
  Repeat(body, size, kCjk);
  body.append(kLastValue);
  return Post("?demo:echo", "text/plain", std::move(body));
}

vlhost::Request RawFormRequest(size_t size) {
  std::string body = OneValueForm(size, "text=", "\xC3\xA9");
  return Post("?demo:echo", kFormType, std::move(body));
}

vlhost::Request JsonStringRequest(size_t size) {
  std::string body = StartBody(size, "{\"text\": \"");
  Repeat(body, size, kCjk);
  body.append("\", \"last\": \"").append(kLastValue).append("\"}");
  return Post("?demo:echo", "application/json", std::move(body));
}

vlhost::Request JsonBlanksRequest(size_t size) {
  std::string body = StartBody(size, "{");
  body.append(size, ' ').append("\"last\": \"").append(kLastValue).append("\"}");
  return Post("?demo:echo", "application/json", std::move(body));
}

vlhost::Request UploadRequest(size_t fileSize) {
  vlhost::Request request =
      Post("?demo:upload", kMultipartType, std::string(kPartHead).append(kFileHead));
  // The length is claimed ahead and must match what is sent: 121 bytes of head, the file and 22 of
  // ending, so 1143 for a file of 1000.
  request.contentLength = request.body.size() + fileSize + kMultipartEnd.size();
  // Holds its own counters, so it can outlive this function, and works through them once. A file
  // of 10 read 8 at a time gives 8 and 2 bytes, then 8, 8 and 6 of the ending, then 0.
  request.bodySource = [left = fileSize, end = kMultipartEnd](char* buffer, size_t count) mutable {
    if (left > 0) {
      count = std::min(count, left);
      std::fill_n(buffer, count, 'x');
      left -= count;
    } else {
      count = end.copy(buffer, count);
      end.remove_prefix(count);
    }
    return std::optional(count);
  };
  return request;
}

}  // namespace bench
