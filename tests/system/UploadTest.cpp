// Multipart forms on their way to the application, and the uploads that are refused.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <thread>

#include "platform/File.h"
#include "system/Checks.h"

namespace test {
namespace {

using namespace std::literals;
using namespace testing;

// Every byte value, and what looks like the end of a part.
std::string Noise(size_t size) {
  // Near misses of the boundary XyZ: a wrong last letter, no dashes at the start of a line, and a
  // line feed without its carriage return. CR LF --XyZ itself must not occur, or the part would
  // end there. The text has 33 bytes, which is also the least that comes back.
  std::string bytes = "\r\n--\r\n\r\n--XyY\r\nXyZ--XyZ\n--XyZ--\r\n";
  // The size is the seed, so the same size gives the same bytes, and a test can call Noise again
  // to get what it expects.
  for (std::minstd_rand random(size); bytes.size() < size;) bytes += static_cast<char>(random());
  return bytes;
}

// The default boundary is the one that FilePart and FormOfSize write; a form with another one must
// bring its own parameters.
Request Post(std::string target, std::string body, const std::string& parameters = "boundary=XyZ") {
  return {.method = "POST",
          .target = std::move(target),
          .headers = {{"Content-Type", "multipart/form-data; " + parameters}},
          .body = std::move(body)};
}

// With a name of one letter, a part has 86 bytes besides its data. The closing line --XyZ-- adds
// 9, which makes the 95 that FormOfSize takes off.
std::string FilePart(const std::string& fileName, const std::string& data) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + fileName +
         "\"\r\nContent-Type: a/b\r\n\r\n" + data + "\r\n";
}

// A form of exactly `size` bytes, of which `size - 95` are the file.
std::string FormOfSize(size_t size) { return FilePart("a", Noise(size - 95)) + "--XyZ--\r\n"; }

class Uploads : public Test {
 protected:
  void ExpectRefused(const Request& request, const std::vector<vlhost::Header>& details) {
    const Outcome outcome = site.Ask(request);
    EXPECT_EQ(Verdict(outcome), "UploadError") << request.target;
    for (const auto& [name, value] : details) EXPECT_EQ(outcome.HeaderValue(name), value) << name;
    // A refused upload must not reach the application, so no request file may be waiting for it.
    EXPECT_THAT(site.IpcFiles(u"in\\demo"), IsEmpty());
  }

  // A job lets go of its files a moment after the client has its answer.
  bool Holds(size_t files) const {
    return Eventually([&] { return platform::ListFiles(uploads, u"*").size() == files; });
  }

  // Nothing runs yet, so a test can change settings before it loads the library.
  Site site;
  // Declared after site, from whose configuration it is initialised.
  const std::u16string uploads = site.Config().DataPath(u"uploads");
};

TEST_F(Uploads, ArriveByteForByteInTheShapesThatClientsSend) {
  site.Start();
  const struct {
    std::string parameters;
    std::string before;  // the data
    std::string after;
    std::string entryEnd;
  } shapes[] = {
      // A browser, with a second file field left empty.
      {"boundary=----FormBoundary7MA4YWxkTrZu0gW",
       "------FormBoundary7MA4YWxkTrZu0gW\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n"
       "é & +\r\n------FormBoundary7MA4YWxkTrZu0gW\r\nContent-Disposition: form-data; name=\"f\"; "
       "filename=\"Größe 日本 😀.png\"\r\nContent-Type: image/png\r\n\r\n",
       "\r\n------FormBoundary7MA4YWxkTrZu0gW\r\nContent-Disposition: form-data; name=\"g\"; "
       "filename=\"\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n"
       "------FormBoundary7MA4YWxkTrZu0gW--\r\n",
       "image/png [Größe 日本 😀.png]"},
      // A quoted boundary, the type first, bare names, and the file name in two encodings.
      {"boundary=\"8d1f-4c\"",
       "--8d1f-4c\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; "
       "name=note\r\n\r\né & +\r\n--8d1f-4c\r\nContent-Type: a/b\r\nContent-Disposition: "
       "form-data; "
       "name=f; filename=\"=?utf-8?B?w6kuYmlu?=\"; filename*=utf-8''%C3%A9.bin\r\n\r\n",
       "\r\n--8d1f-4c--\r\n", "a/b [é.bin]"},
      // A parameter after the boundary, a preamble, further headers in lower case, no last CR LF.
      {"boundary=XyZ; charset=UTF-8",
       "A preamble.\r\n--XyZ\r\ncontent-disposition: form-data; name=\"note\"\r\n"
       "content-length: 6\r\n\r\né & +\r\n--XyZ\r\ncontent-disposition: form-data; name=\"f\"; "
       "filename=\"C:\\dir\\a?.bin\"\r\ncontent-type: a/b\r\ncontent-transfer-encoding: "
       "binary\r\n\r\n",
       "\r\n--XyZ--", "a/b [C:\\dir\\a?.bin]"},
  };
  // The first body fits into the preload, the second goes on beyond it, and the third comes in
  // chunks, with a preload of 5 bytes that ends inside its first line.
  const struct {
    size_t size;
    size_t preload;
    bool chunked;
  } deliveries[] = {{100, 49152, false}, {300'000, 49152, false}, {70'000, 5, true}};

  for (const auto& shape : shapes) {
    for (const auto& delivery : deliveries) {
      SCOPED_TRACE(shape.parameters + " with " + std::to_string(delivery.size));
      const std::string data = Noise(delivery.size);
      Request request = Post("?demo:upload", shape.before + data + shape.after, shape.parameters);
      request.preload = delivery.preload;
      request.chunked = delivery.chunked;
      // Compared inside EXPECT_TRUE, so that a mismatch does not print up to 300,000 bytes of
      // noise.
      EXPECT_TRUE(site.Ask(request).body == data);

      request.target = "?demo:echo";
      // In a multipart form & and + are ordinary characters, so the note comes back unchanged. The
      // bracket that must follow the entry of f shows that the empty file field g leaves no entry
      // of its own.
      EXPECT_THAT(
          site.Ask(request).body,
          AllOf(HasSubstr("\r\nContent Length=" + std::to_string(request.body.size())),
                HasSubstr("[Form Literal]\r\nnote=é & +\r\n\r\n[Form File]\r\nf=["),
                HasSubstr("] " + std::to_string(data.size()) + " " + shape.entryEnd + "\r\n[")));
    }
  }
}

TEST_F(Uploads, OverTheSizeLimitAreEmptiedOrRefused) {
  constexpr size_t kLimit = 100 * 1024;
  site.SetRunner("UploadMaxFileSizeKB", "100");
  site.Start();
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with its length");
    const auto post = [chunked](const char* target, size_t size) {
      Request request = Post(target, FormOfSize(size));
      // Confirms the 95 bytes that FormOfSize counts on; if FilePart changed, the tests at the
      // limit would be off.
      EXPECT_EQ(request.body.size(), size);
      request.chunked = chunked;
      return request;
    };
    // The limit itself still passes: 102400 bytes of form less 95 leave a file of 102305.
    EXPECT_TRUE(site.Ask(post("?demo:upload", kLimit)).body == Noise(102305));

    // One byte more and the file is emptied, though its 102306 bytes alone are below 102400: the
    // whole form counts. The request still succeeds, and the echo below reports the size that was
    // sent.
    const Outcome emptied = site.Ask(post("?demo:upload", kLimit + 1));
    EXPECT_EQ(emptied.status, 200);
    EXPECT_EQ(emptied.body, "");
    EXPECT_THAT(site.Ask(post("?demo:echo", kLimit + 1)).body, HasSubstr("] 102306 a/b [a]\r\n"));

    // The same form sent to apiUpload is refused instead of emptied, and the answer is JSON.
    ExpectRefused(post("?demo:apiUpload", kLimit + 1), {{"Content-Type", "application/json"},
                                                        {"X-Status-UploadDetail", "MaxSizeKB"},
                                                        {"X-Status-UploadMaxSizeKB", "100"}});
    EXPECT_TRUE(Holds(0));
  }
}

TEST_F(Uploads, OverTheTimeLimitAreRefused) {
  site.SetRunner("UploadMaxFileSizeKB", "10");
  site.StartHub({.ignoresRequests = true});
  site.Load();
  for (const char* target : {"?demo:upload", "/demo/soap"}) {
    Request endless = Post(target, FilePart("a", "1") + FilePart("b", "2"));
    endless.chunked = true;
    endless.preload = 0;
    // One byte every 100 ms without an end comes to some ten bytes in the one second allowed, so
    // the time runs out long before the 10 KB do.
    endless.bodySource = [](char* buffer, size_t) {
      std::this_thread::sleep_for(100ms);
      *buffer = 'x';
      return 1;
    };
    ExpectRefused(endless,
                  {{"X-Status-UploadDetail", "MaxSeconds"}, {"X-Status-UploadMaxSeconds", "1"}});
  }
  EXPECT_TRUE(Holds(0));
}

TEST_F(Uploads, CutShortLeaveNoFileBehind) {
  site.Start();
  const std::string parts = FilePart("a", "1") + FilePart("b", Noise(100'000));
  // Once with as much of the body as the preload takes there from the start, and once with all of
  // it still to be read.
  for (const size_t preload : {vlhost::kPreloadLimit, size_t{0}}) {
    SCOPED_TRACE(preload);
    Request cut = Post("?demo:upload", parts);
    // Claims 1000 bytes more than there are, so the runner goes on reading and meets the source
    // that yields nothing.
    cut.contentLength = parts.size() + 1000;
    cut.preload = preload;
    cut.bodySource = [](char*, size_t) { return std::optional<size_t>(); };
    ExpectRefused(cut, {{"X-Status-UploadDetail", "MaxSeconds"}});
    // Looked at directly and not through Holds, which would also accept files that go a moment
    // later.
    EXPECT_THAT(platform::ListFiles(uploads, u"*"), IsEmpty()) << "already when it is answered";
  }
}

TEST_F(Uploads, OverTheSizeLimitAreReadOnlyWithinTheTimeLimit) {
  site.SetRunner("UploadMaxFileSizeKB", "10");
  site.Start();
  constexpr size_t kClaimed = 30'000;
  // Static, because std::min takes it by reference and the lambda does not capture it.
  static constexpr size_t kPiece = 100;
  std::atomic<size_t> sent = 0;
  Request trickle = Post("?demo:apiUpload", "");
  // 30,000 bytes are over the 10 KB from the outset, so the refusal names the size. At 100 bytes
  // every 20 ms they would take at least 6 seconds.
  trickle.contentLength = kClaimed;
  trickle.preload = 0;
  trickle.bodySource = [&sent](char* buffer, size_t count) {
    std::this_thread::sleep_for(20ms);
    count = std::min(count, kPiece);
    std::fill_n(buffer, count, 'x');
    sent += count;
    return std::optional(count);
  };
  ExpectRefused(trickle, {{"X-Status-UploadDetail", "MaxSizeKB"}});
  // Reading stopped before the end, so a slow client cannot hold the runner for as long as its
  // stated length would take.
  EXPECT_LT(sent, kClaimed);
}

TEST_F(Uploads, StayOnlyWhenHandedOn) {
  const std::string form = FormOfSize(1000);
  site.Load();
  EXPECT_EQ(Verdict(site.Ask(Post("?demo:page", form))), "HubNotFound");
  site.StartHub({.ignoresRequests = true});
  EXPECT_EQ(site.Ask(Post("?unlisted:page", form)).status, 404);
  EXPECT_EQ(site.Ask(Post("?r:ipc", form)).status, 200);
  // FilePart writes no closing line, so the form never ends and is refused.
  ExpectRefused(Post("?demo:page", FilePart("a", "1") + FilePart("unclosed", "2")),
                {{"X-Status-UploadMaxSeconds", "24"}});
  // Covers the four posts above: no hub, an application that is not listed, a command to the
  // runner itself, and an unclosed form. None of them was handed on.
  EXPECT_TRUE(Holds(0));

  ASSERT_TRUE(platform::RemoveFolderTree(uploads));
  // With a file in the place of the folder the upload cannot be stored, which is neither a matter
  // of size nor of time, hence "Unknown".
  site.Config().WriteData(u"uploads", "a file in the folder's place");
  ExpectRefused(Post("?demo:page", form), {{"X-Status-UploadDetail", "Unknown"}});

  ASSERT_TRUE(platform::RemoveFile(uploads) && platform::CreateFolders(uploads));
  // No instance of "stopped" runs and the hub ignores requests, so the request file stays where it
  // is. The answer does not matter here.
  site.Ask(Post("?stopped:page", form));
  EXPECT_THAT(site.IpcFiles(u"in\\stopped"), SizeIs(1));
  site.Unload();
  // The upload belongs to the request that is still waiting, so it must outlast the library.
  EXPECT_TRUE(Holds(1));
}

}  // namespace
}  // namespace test
