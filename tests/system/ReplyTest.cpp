// What the client gets for each reply of the hub or the application.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Text.h"
#include "system/Checks.h"

namespace test {
namespace {

using namespace std::literals;
using platform::Utf8;
using testing::IsEmpty;

const std::string kBare500 = "500 Internal Server Error";
// The suffix makes this a std::string literal, which keeps the zero byte and what follows it. The
// later bytes are not valid UTF-8, so any conversion of the content would show.
const std::string kBinary = "\x89PNG\r\n\0\xFF\xE9\x80"s;
const std::string kHeaders = "Content-Type: image/png\r\nX-Own: 1\r\n\r\n";
const std::string kPrologue = "STATUS: 200 OK\r\n" + kHeaders;

// A whole response, as the extension gave it.
struct Sent {
  Delivery delivery = Delivery::None;
  std::string status;
  std::string head;
  std::string body;
  // This matters only for a response whose head was written by itself. With TransmitFile as the
  // delivery, ExpectSent takes the body to be from a file without being told.
  bool bodyFromFile = false;  // or from memory; a body sent with its head comes from a file
};

const Sent kServerError{Delivery::Written, kBare500, "Content-Length: 0\r\n\r\n", ""};

// The body is a dot and a line break, which makes the 3 bytes of the Content-Length.
Sent Moved(const std::string& url) {
  return {Delivery::Written, "302 Moved",
          "LOCATION: " + url + "\r\nContent-Length: 3\r\nContent-Type: text/html\r\n\r\n", ".\r\n"};
}

// The length is that of the UTF-8 body without a mark, not that of the file the text came from.
Sent Html(const std::string& status, const std::string& body,
          Delivery delivery = Delivery::Written) {
  return {delivery, status,
          "Content-Length: " + std::to_string(body.size()) +
              "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n",
          body};
}

// The page has "&gt;" where the log has a plain ">", so the two texts are not interchangeable.
Sent ErrorPage(const std::string& number) {
  const std::string body =
      "<html><head><title>Velmor System Message</title></head><body>"
      "ERROR: ReplyStatusNo from Pimsel should be &gt; 0 but = " +
      number + "</body></html>";
  return {Delivery::Written, "211 System Status",
          "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Type: text/html\r\n\r\n",
          body};
}

void ExpectSent(const Outcome& outcome, const Sent& sent) {
  EXPECT_EQ(outcome.delivery, sent.delivery);
  EXPECT_EQ(outcome.rawStatus, sent.status);
  EXPECT_EQ(outcome.rawHead, sent.head);
  EXPECT_EQ(outcome.body, sent.body);
  // A body from a file takes exactly one transmission and not a single write. This tells it from
  // the same bytes sent out of memory, which the client could not tell apart.
  const bool fromFile = sent.bodyFromFile || sent.delivery == Delivery::TransmitFile;
  EXPECT_EQ(outcome.transmissions, fromFile ? 1 : 0);
  if (fromFile) {
    EXPECT_EQ(outcome.writeCalls, 0);
  }
}

// Text whose characters straddle the pieces in which a file is read, in UTF-16 with a mark, and
// its UTF-8.
const std::u16string kLongText = std::u16string(32'767, u'a') + u"\U0001D11E\u00E9";
const std::string kLongTextFile = "\xFF\xFE"s.append(platform::BytesOf(kLongText));
const std::string kLongTextUtf8 = Utf8(kLongText);

TEST(Reply, EachStatusOfTheFrameworkHasItsResponse) {
  Site site;
  site.SetRunner("LoggingLevel", "all");
  site.Start(kNoWorkers);

  const std::pair<std::string, std::string> situations[] = {
      {"VLR-17", "AppIDBusy"},   {"VLR-16", "AppIDBusy"},     {"VLR-3", "AppIDBusy"},
      {"VLR-4", "AppIDBusy"},    {"VLR-13", "AppNotRunning"}, {"VLR-2", "AppNotRunning"},
      {"VLR-9", "AppCoverPage"},
  };
  // The application's files go unread, and go.
  for (const auto& [status, situation] : situations) {
    EXPECT_EQ(Verdict(site.Ask(Scripted({.status = status, .content = "unread"}))), situation)
        << status;
  }
  // The files may go shortly after the client has its answer, so their absence is waited for.
  EXPECT_TRUE(Eventually([&] { return site.IpcFiles().empty(); }));

  // A VLR-11 text goes out as UTF-8 without its mark: the file with "<p>é</p>" has 12 bytes, and
  // the response has 9. For VLR404, the first line of the prologue is dropped and the status comes
  // from the number, so "404 " has no reason text. A status that is not a number, such as VLRx,
  // still gets an error page, with a number of its own.
  const struct {
    Script script;
    Sent sent;
  } cases[] = {
      {{.status = "VLR-12"},
       {Delivery::Redirect, "", "http://localhost/sorry/webapps-too-busy.html", ""}},
      {{.status = "VLR-11", .content = "\xEF\xBB\xBF<p>é</p>"},
       Html("200 OK", "<p>é</p>", Delivery::TransmitFile)},
      {{.status = "VLR-11", .content = kLongTextFile},
       Html("200 OK", kLongTextUtf8, Delivery::TransmitFile)},
      {{.status = "VLR-11"},
       {Delivery::Written, "200 OK", "Content-Type: text/html; charset=utf-8\r\n\r\n", ""}},
      {{.status = "VLR-10", .maitreD = "wait"}, {Delivery::Written, "200 OK", "", "wait", true}},
      {{.status = "VLR-10", .maitreD = "\xFF\xFE"s.append(platform::BytesOf(u"é\U0001D11E"))},
       {Delivery::Written, "200 OK", "", "é\U0001D11E", true}},
      // Bytes that are not UTF-8 become "?", and a character cut by a piece is whole.
      {{.status = "VLR-10", .maitreD = std::string(65'535, 'a') + "é\xFF\xC3"},
       {Delivery::Written, "200 OK", "", std::string(65'535, 'a') + "é??", true}},
      {{.status = "VLR-10"}, {Delivery::Written, "200 OK", "", ""}},
      {{.status = "VLR200", .prologue = kPrologue, .content = "abc"},
       {Delivery::TransmitFile, "200 OK", kPrologue, "abc"}},
      {{.status = "VLR302", .prologue = "/else/where"},
       {Delivery::Redirect, "", "/else/where", ""}},
      {{.status = "VLR404", .prologue = kPrologue, .content = "abc"},
       {Delivery::TransmitFile, "404 ", kHeaders, "abc"}},
      {{.status = "VLR-5", .content = "unread"}, ErrorPage("-5")},
      {{.status = "VLRx"}, ErrorPage("-945832")},
      {{.status = "0"}, ErrorPage("0")},
      {{.status = "-16"}, ErrorPage("-16")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.ToText());
    ExpectSent(site.Ask(Scripted(c.script)), c.sent);
    EXPECT_TRUE(Eventually([&] { return site.IpcFiles().empty(); }));
  }

  Request secure = Scripted({.status = "VLR-12"});
  secure.https = true;
  // The port of the Host header does not appear in the redirect, while the scheme follows the
  // connection.
  secure.headers.push_back({"Host", "shop.example:8443"});
  EXPECT_EQ(site.Ask(secure).rawHead, "https://shop.example/sorry/webapps-too-busy.html");

  // The cover appears when the request has been handed off.
  Barrier reply;
  // The reply carries only the status, so the reason in the answer must come from the cover file,
  // which was written after the request had gone out.
  auto covered = site.Host().Submit(Scripted({.status = "VLR-9", .holdUntilFile = reply.File()}));
  WriteCoverFile(site);
  reply.Open();
  EXPECT_EQ(Await(std::move(covered)).HeaderValue("X-Status-Reason"), "Stocktaking");

  for (const char* text :
       {"cvlasError", "P. state is Loading just now.",
        "E57. VLR-5 NOT YET IMPLEMENTED from OriginalMsg=REPLY^ ", "E57. VLR404 ",
        "ERROR: ReplyStatusNo from Pimsel should be >0 but = 0"}) {
    EXPECT_EQ(site.CountLogged(text), 1) << text;
  }
  // Only two of these lines are spelled out above. The total makes sure that there is just one
  // more.
  EXPECT_EQ(site.CountLogged("E57. "), 3);
}

TEST(Reply, EachKindOfReplyFileHasItsResponse) {
  Site site;
  site.Start();
  // The words that would name a file or a sub-status stand inside header values here, not at the
  // start of a line, so they must have no effect and the prologue goes out unchanged.
  const std::string marked =
      "STATUS: 200 OK\r\nServer1x: SENDFILE: a\r\nX: ERROR SUBSTATUS: 1\r\n\r\n";
  // With status 200, the content goes out byte for byte, with its mark. With 403 or 500, a marked
  // text is converted to UTF-8 and loses the mark, and an odd byte at the end of a UTF-16 file is
  // dropped. An empty content file is a valid empty body, but a missing one gives a server error.
  const struct {
    Script script;
    Sent sent;
  } cases[] = {
      {{.prologue = kPrologue, .content = kBinary},
       {Delivery::TransmitFile, "200 OK", kPrologue, kBinary}},
      {{.prologue = kPrologue, .content = "\xEF\xBB\xBFmarked"},
       {Delivery::TransmitFile, "200 OK", kPrologue, "\xEF\xBB\xBFmarked"}},
      {{.prologue = kPrologue, .content = ""}, {Delivery::TransmitFile, "200 OK", kPrologue, ""}},
      {{.prologue = "\xFF\xFE"s.append(platform::BytesOf(u"STATUS: 200 OK\r\nX: é\r\n\r\n")),
        .content = "abc"},
       {Delivery::TransmitFile, "200 OK", "STATUS: 200 OK\r\nX: é\r\n\r\n", "abc"}},
      {{.prologue = marked, .content = "abc"}, {Delivery::TransmitFile, "200 OK", marked, "abc"}},
      {{.noPrologue = true, .content = "abc"},
       {Delivery::TransmitFile, "200 OK", "Content-Length: 3\r\nContent-Type: text/html\r\n\r\n",
        "abc"}},
      {{.prologue = kPrologue}, kServerError},

      {{.status = "302", .prologue = "/next", .content = "unused"},
       {Delivery::Redirect, "", "/next", ""}},
      {{.status = "302", .prologue = "/a\nSet-Cookie: b\rc"},
       {Delivery::Redirect, "", "/a%0ASet-Cookie: b%0Dc", ""}},
      {{.status = "302", .prologue = "/"}, Moved("/")},
      {{.status = "302", .prologue = "/abc"}, Moved("/abc")},
      {{.status = "302", .prologue = ""}, kServerError},
      {{.status = "302", .prologue = kPrologue, .content = "abc"},
       {Delivery::TransmitFile, "302 Moved", kHeaders, "abc"}},

      {{.status = "404", .prologue = kPrologue, .content = kBinary},
       {Delivery::TransmitFile, "404 ", kHeaders, kBinary}},
      {{.status = "404", .noPrologue = true, .content = kBinary},
       {Delivery::Written, "404 ", "", kBinary, true}},
      {{.status = "403", .prologue = kPrologue, .content = "\xEF\xBB\xBFé"},
       {Delivery::TransmitFile, "403 Service Unavailable", kHeaders, "é"}},
      {{.status = "500", .prologue = kPrologue, .content = "\xFF\xFE\xE9\0"s},
       {Delivery::TransmitFile, kBare500, kHeaders, "é"}},
      {{.status = "500", .prologue = kPrologue, .content = kLongTextFile + "\x01"},
       {Delivery::TransmitFile, kBare500, kHeaders, kLongTextUtf8}},
      {{.status = "211"}, {Delivery::Written, "211 System Status", "", ""}},
  };
  // For status 302, a prologue of up to four characters, such as "/abc", is answered by the runner
  // itself, while "/next" is left to the server's redirect. Line breaks in the address are
  // escaped, so "/a", a break and "Set-Cookie: b" cannot turn into a header line of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.ToText());
    ExpectSent(site.Ask(Scripted(c.script)), c.sent);
    // Whatever the status, the reply leaves no file behind.
    EXPECT_THAT(site.IpcFiles(), IsEmpty());
  }

  // The server takes the status without the lead-in of the other form of a first line.
  const struct {
    std::string prologue, status;
    uint16_t subError;
  } customErrors[] = {
      {"503 Away\r\nERROR SUBSTATUS: 19", "503 Away", 19},
      {"503 Away\r\nERROR SUBSTATUS: 19\r\nX: 1", "503 Away", 23},
      {"STATUS: 500 Server Error\r\nERROR SUBSTATUS: 19", "500 Server Error", 19},
  };
  for (const auto& c : customErrors) {
    const Outcome outcome = site.Ask(Scripted({.prologue = c.prologue, .content = "unsent"}));
    EXPECT_EQ(outcome.delivery, Delivery::CustomError) << c.prologue;
    EXPECT_EQ(outcome.rawStatus, c.status) << c.prologue;
    EXPECT_EQ(outcome.subError, c.subError) << c.prologue;
    EXPECT_THAT(site.IpcFiles(), IsEmpty());
  }

  // The content file is filled up to the given size. It must still go out as one transmission, not
  // in pieces.
  const Outcome large = site.Ask(Scripted({.status = "404", .content = "", .size = 40'960}));
  EXPECT_EQ(large.body.size(), 40'960);
  EXPECT_EQ(large.transmissions, 1);
  EXPECT_EQ(large.writeCalls, 0);
}

bool AllReady(const std::vector<std::future<Outcome>>& outcomes) {
  return std::ranges::all_of(outcomes, [](const auto& outcome) { return IsReady(outcome); });
}

TEST(Reply, AClientThatReadsNothingHoldsUpNoOther) {
  Site site;
  site.Start();
  constexpr int64_t kMiB = 1 << 20;
  // These take different ways to a body from a file: a bare file after a written head, a MaitreD
  // file, and content sent with its prologue for two statuses.
  const Script scripts[] = {
      {.status = "404", .noPrologue = true, .content = "", .size = kMiB},
      {.status = "VLR-10", .maitreDSize = kMiB},
      {.content = "", .size = kMiB},
      {.status = "206", .prologue = "STATUS: 206 Part\r\n" + kHeaders, .content = "", .size = kMiB},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.ToText());
    Barrier client;
    Request stalling = Scripted(script);
    stalling.bodySink = vlhost::ReadingNothingUntil(client.Waiter());
    auto stalled = site.Host().Submit(stalling);
    // From here on the response is known to be stuck in sending, so what the other requests do
    // really happens beside it.
    ASSERT_TRUE(Eventually([&] { return client.IsReached(); }));

    std::vector<std::future<Outcome>> others;
    for (int i = 0; i < 10; ++i) others.push_back(site.Host().Submit({.target = "?demo:hello"}));
    ASSERT_TRUE(Eventually([&] { return AllReady(others); }));
    // Ten requests must be through while the first client still reads nothing. None of them is
    // awaited before all are ready, so a blocked one fails the ASSERT.
    for (auto& other : others) EXPECT_EQ(Await(std::move(other)).body.size(), 1024);

    // The answer-port thread is joined when the hub changes.
    site.StartHub();
    auto version = site.Host().Submit({.target = "?r:vers"});
    ASSERT_TRUE(Eventually([&] { return IsReady(version); }));
    EXPECT_EQ(Await(std::move(version)).status, 200);

    // The client was stalled for the whole time, and a change of hub does not cut its response
    // short: once it reads, it gets the full size.
    EXPECT_FALSE(IsReady(stalled));
    client.Open();
    EXPECT_EQ(Await(std::move(stalled)).bytesWritten, kMiB);
  }
  EXPECT_THAT(site.IpcFiles(), IsEmpty());

  // It gets what it would get of a short one.
  const std::string head = "Content-Length: 100000\r\n" + kHeaders;
  const std::string body = kBinary + std::string(100'000 - kBinary.size(), '\0');
  Request request = Scripted({.status = "206",
                              .prologue = "STATUS: 206 Part\r\n" + head,
                              .content = kBinary,
                              .size = 100'000});
  ExpectSent(site.Ask(request), {Delivery::TransmitFile, "206 ", head, body});
  // A HEAD request gets the same head, with the length of the body it does not get, and no
  // transmission at all.
  request.method = "HEAD";
  ExpectSent(site.Ask(request), {Delivery::Written, "206 ", head, ""});
}

// The reply files of the request that takes the next number, with the base name and the RefNo.
struct NextReply {
  std::u16string base;
  std::string refNo;
};

// The names of the reply files are foretold from an echoed request: if its token 6 is 7, the next
// request has number 8 and its files start with "http-", tokens 3, 5 and 4, and "-8". Every
// request takes a number, so the caller must make its own request next, with no other in between.
NextReply NextReplyOf(const Site& site) {
  const std::vector<std::string> tokens =
      RequestFile{.text = site.Ask({.target = "?demo:echo"}).body}.Tokens();
  const std::string refNo = std::to_string(std::stoi(tokens.at(6)) + 1);
  return {site.IpcPath(platform::Utf16("http-" + tokens.at(3) + "-" + tokens.at(5) + "-" +
                                       tokens.at(4) + "-" + refNo)),
          refNo};
}

// Holds a file as another program may: a writer so that nobody may read it, a reader so that it
// cannot be opened to be deleted on close.
std::unique_ptr<platform::FileStream> Hold(std::u16string_view file, platform::FileMode mode) {
  // The file is held until the returned pointer is reset. Sharing for reading only means that
  // others may neither write nor delete it meanwhile, and a reader that does not tolerate a writer
  // is refused.
  return std::make_unique<platform::FileStream>(file, mode, platform::FileShare::Read);
}

// A reply file that is there but held so that nobody may read it counts as missing, with the
// reason in the log.
TEST(Reply, AFileThatCannotBeReadCountsAsMissing) {
  Site site;
  site.Start();
  const struct {
    Script script;
    // An empty extension stands for the content file, which has the next base name and ".out".
    // Otherwise the MaitreD file is held, whose name is built from the application and the number.
    std::u16string extension;  // of the file held, after the base name or the MaitreD name
    Sent sent;
  } cases[] = {
      {{.status = "VLR-10"}, u".out", {Delivery::Written, "200 OK", "", ""}},
      {{.status = "404", .prologue = kPrologue}, u"", {Delivery::Written, "404 ", kHeaders, ""}},
      {{.status = "404", .prologue = "STATUS: 404\r\nContent-Length: 3\r\n\r\n"},
       u"",
       kServerError},
      {{.prologue = kPrologue}, u"", kServerError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.ToText());
    const NextReply next = NextReplyOf(site);
    const std::u16string file =
        c.extension.empty()
            ? next.base + u".out"
            : site.IpcPath(platform::Utf16("http-demo-0-" + next.refNo)) + c.extension;
    // The file must exist and be held before the request is made. The script names no content, so
    // only this file stands in the reply's place.
    auto holder = Hold(file, platform::FileMode::Create);
    ExpectSent(site.Ask(Scripted(c.script)), c.sent);
    // The file is there, so the log must not claim that it was not found; the true reason is
    // checked at the end.
    EXPECT_EQ(site.CountLogged("File not found: " + Utf8(file)), 0);
    // Nobody can use the file: it goes where the system lets it, or the log names it.
    EXPECT_EQ(site.CountLogged("Left in place, as it cannot be deleted: " + Utf8(file)),
              platform::FileExists(file) ? 1 : 0);
    holder.reset();
    platform::RemoveFile(file);
  }
  EXPECT_TRUE(Eventually([&] {
    // Each of the four cases leaves one line with its reason: three name the one method, and one
    // names the other.
    return site.CountLogged("TVelmorRunnerISAPI.SendableBody") == std::size(cases) - 1 &&
           site.CountLogged("TVelmorRunnerISAPI.WriteBackByDisk") == 1;
  }));
}

// Where the UTF-8 of a reply's text cannot be written into a file of its own (a full disk, or a
// name that another holds), it goes out from memory, whole, and no file stays behind.
TEST(Reply, ATextWhosePageCannotBeWrittenGoesOutWhole) {
  Site site;
  site.Start();
  // The "é" starts at byte 65,535 and so lies across the 65,536 mark. The two bytes after it are
  // not valid UTF-8, the last being a lead byte with nothing to follow it, and each becomes one
  // "?".
  const std::string broken = std::string(65'535, 'a') + "\xC3\xA9\xFF\xC3";
  const std::string brokenUtf8 = std::string(65'535, 'a') + "\xC3\xA9??";
  const struct {
    Script script;
    Sent sent;
  } cases[] = {
      {{.status = "404", .prologue = kPrologue, .content = kLongTextFile},
       {Delivery::Written, "404 ", kHeaders, kLongTextUtf8}},
      {{.status = "VLR-11", .content = kLongTextFile}, Html("200 OK", kLongTextUtf8)},
      {{.status = "VLR-11", .content = broken}, Html("200 OK", brokenUtf8)},
      {{.status = "VLR-10", .maitreD = kLongTextFile},
       {Delivery::Written, "200 OK", "", kLongTextUtf8}},
  };
  size_t logged = 0;
  for (const bool heldFile : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.script.ToText() + (heldFile ? " held" : " folder"));
      // This is the name under which the runner would store the converted text. Taking it
      // beforehand makes that step fail.
      const std::u16string page = NextReplyOf(site).base + u".page";
      std::unique_ptr<platform::FileStream> holder;
      if (heldFile) {
        holder = Hold(page, platform::FileMode::Create);
      } else {
        // A folder of that name keeps a file from being created there, as a held file does in the
        // second round.
        ASSERT_TRUE(platform::CreateFolders(page));
      }
      ExpectSent(site.Ask(Scripted(c.script)), c.sent);
      ++logged;
      // The count grows by one with each case, up to eight, which proves that each response took
      // the way through memory and did not find another name for its file.
      EXPECT_TRUE(Eventually([&] { return site.CountLogged("Sent from memory") == logged; }));
      holder.reset();
      // Depending on the round, a file or a folder is in the way, so both calls are made.
      platform::RemoveFile(page);
      platform::RemoveFolderTree(page);
      // The answer-port thread deletes the unread prologue of a framework status once the
      // response is on its way.
      EXPECT_TRUE(Eventually([&] { return site.IpcFiles().empty(); }));
    }
  }
}

// A scanner or a backup agent may look at a new file and so keep it from being opened to be
// deleted on close. The file is sent all the same, and deleted afterwards.
TEST(Reply, AFileHeldByAnotherIsSentAndDeleted) {
  Site site;
  site.Start();
  const std::string body = kBinary + std::string(100'000, 'x');
  const std::u16string text = std::u16string(100'000, u'x') + u"\u00E9";
  const struct {
    Script script;
    // The test writes these bytes into the content file itself, since the script names no content.
    // That way the file can be held before the runner comes to it.
    std::string file;
    Sent sent;
  } cases[] = {
      {{.prologue = kPrologue}, body, {Delivery::TransmitFile, "200 OK", kPrologue, body}},
      {{.status = "404", .prologue = kPrologue},
       body,
       {Delivery::TransmitFile, "404 ", kHeaders, body}},
      {{.status = "VLR-11"}, "\xEF\xBB\xBF" + body, Html("200 OK", body, Delivery::TransmitFile)},
      {{.status = "404", .prologue = kPrologue},
       "\xFF\xFE"s.append(platform::BytesOf(text)),
       {Delivery::TransmitFile, "404 ", kHeaders, Utf8(text)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.ToText());
    const std::u16string content = NextReplyOf(site).base + u".out";
    {
      // The writer must be closed before the file is held for reading; a file still open for
      // writing would count as unreadable.
      platform::FileStream writer(content, platform::FileMode::Create, platform::FileShare::Read);
      writer.WriteBuffer(c.file);
    }
    // The runner can read the file beside this holder, but cannot open it to be deleted on close,
    // and has to take its other way.
    auto holder = Hold(content, platform::FileMode::Read);
    Barrier client;
    Request request = Scripted(c.script);
    auto received = std::make_shared<std::string>();
    request.bodySink = [received, stalling = vlhost::ReadingNothingUntil(client.Waiter())](
                           std::string_view piece) {
      // The piece is stored before the sink stalls, or the first one would be missing from the
      // comparison. The stored text then takes the place of the outcome's body.
      received->append(piece);
      return stalling(piece);
    };
    auto sending = site.Host().Submit(request);
    ASSERT_TRUE(Eventually([&] { return client.IsReached(); }));
    // The other lets go while the file is on its way, as a scanner soon does.
    holder.reset();
    client.Open();
    Outcome outcome = Await(std::move(sending));
    outcome.body = *received;
    ExpectSent(outcome, c.sent);
    EXPECT_THAT(site.IpcFiles(), IsEmpty());
  }

  // Where the system cannot remove a file that another still holds once the response has gone,
  // whatever the reply, the file stays, and the log names it.
  const struct {
    Script script;
    std::string file;
    int status;
  } heldCases[] = {
      {cases[0].script, cases[0].file, 200},
      {cases[1].script, cases[1].file, 404},
      {cases[2].script, cases[2].file, 200},
      {cases[3].script, cases[3].file, 404},
      {{.prologue = "503 Away\r\nERROR SUBSTATUS: 19"}, body, 503},
      {{.status = "302", .prologue = "/next"}, body, 302},
      {{.prologue = "STATUS: 200 OK\r\nSENDFILE: missing,x,keep;\r\n" + kHeaders}, body, 500},
  };
  size_t logged = 0;
  for (const auto& c : heldCases) {
    SCOPED_TRACE(c.script.ToText() + " held throughout");
    const std::u16string content = NextReplyOf(site).base + u".out";
    {
      platform::FileStream writer(content, platform::FileMode::Create, platform::FileShare::Read);
      writer.WriteBuffer(c.file);
    }
    auto holder = Hold(content, platform::FileMode::Read);
    EXPECT_EQ(site.Ask(Scripted(c.script)).status, c.status);
    const std::string leftInPlace = "Left in place, as it cannot be deleted: " + Utf8(content);
    // Whether a held file can be removed depends on the system, so the test looks whether it is
    // still there and expects the log line in just that case.
    const bool stays = platform::FileExists(content);
    logged += stays ? 1 : 0;
    EXPECT_TRUE(Eventually([&] { return site.CountLogged(leftInPlace) == (stays ? 1 : 0); }));
    holder.reset();
    platform::RemoveFile(content);
    EXPECT_TRUE(Eventually([&] { return site.IpcFiles().empty(); }));
  }
  // The total makes sure that no other file was reported, whatever its name.
  EXPECT_EQ(site.CountLogged("Left in place"), logged);

  // Nor does Windows delete a read-only file, which is sent all the same.
  for (const size_t i : {0, 3}) {
    SCOPED_TRACE(cases[i].script.ToText() + " read-only");
    const std::u16string content = NextReplyOf(site).base + u".out";
    {
      platform::FileStream writer(content, platform::FileMode::Create, platform::FileShare::Read);
      writer.WriteBuffer(cases[i].file);
    }
    std::u16string slashed = content;  // as both systems take it
    std::ranges::replace(slashed, u'\\', u'/');
    // Without any write permission, the file is read-only on Windows. The permissions have to be
    // restored below before the test can remove the file itself.
    std::filesystem::permissions(slashed,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    ExpectSent(site.Ask(Scripted(cases[i].script)), cases[i].sent);
    const bool stays = platform::FileExists(content);
    EXPECT_TRUE(Eventually([&] {
      return site.CountLogged("Left in place, as it cannot be deleted: " + Utf8(content)) ==
             (stays ? 1 : 0);
    }));
    if (stays) {
      std::filesystem::permissions(slashed, std::filesystem::perms::owner_all);
      platform::RemoveFile(content);
    }
    EXPECT_TRUE(Eventually([&] { return site.IpcFiles().empty(); }));
  }
}

TEST(Reply, CanNameAFileToSend) {
  Site site;
  site.Start();
  const std::u16string file = site.Config().DataPath(u"report.bin");
  // The reply has a content file too, which must be neither sent nor left behind when the prologue
  // names another file.
  const auto send = [&](const std::string& option, const std::string& method = "GET") {
    Request request = Scripted({.prologue = "STATUS: 206 Part\r\nSENDFILE: " + Utf8(file) + ",x," +
                                            option + "\r\n" + kHeaders,
                                .content = "unused"});
    request.method = method;
    return site.Ask(request);
  };
  const Sent sent{Delivery::TransmitFile, "206 Part", kHeaders, kBinary};

  site.Config().WriteData(u"report.bin", kBinary);
  // The last character of the line does not count.
  for (const char* option : {"keep;", "delete", "DELETE;"}) ExpectSent(send(option), sent);
  ExpectSent(send("keep;", "HEAD"), {Delivery::Written, "206 Part", kHeaders, ""});
  // Only this spelling deletes the named file, and only after it has been sent in full.
  ExpectSent(send("delete;"), sent);
  EXPECT_FALSE(platform::FileExists(file));
  EXPECT_THAT(site.IpcFiles(), IsEmpty());

  // The file is gone by now, so the same request that worked before gets a server error, and the
  // log names the file.
  ExpectSent(send("keep;"), kServerError);
  EXPECT_EQ(site.CountLogged("WARNING File not found: " + Utf8(file)), 1);
  // The request has had its answer all the same.
  EXPECT_THAT(site.IpcFiles(), IsEmpty());
}

TEST(Reply, RedirectsByItselfWhenTheFlagSaysSo) {
  Site site;
  // With this flag, an address long enough for the server's redirect is answered by the runner
  // with a page of its own. Line breaks are still escaped.
  site.SetRunner("AdvancedFlags", "hseurl,more");
  site.Start();
  ExpectSent(site.Ask(Scripted({.status = "302", .prologue = "/else\nwhere"})),
             Moved("/else%0Awhere"));
}

TEST(Reply, GoesToEveryMethod) {
  Site site;
  site.Start();
  const auto ask = [&](const std::string& method, const Script& script) {
    Request request = Scripted(script);
    request.method = method;
    return site.Ask(request);
  };
  for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH"}) {
    EXPECT_EQ(ask(method, {.content = "abc"}).body, "abc") << method;
  }

  const Outcome head = ask(
      "HEAD", {.prologue = "STATUS: 200 OK\r\nContent-Length: 3\r\n" + kHeaders, .content = "abc"});
  // The prologue has a Content-Length line, but the expected head does not: the runner leaves it
  // out of this answer with status 200.
  ExpectSent(head, {Delivery::Written, "200 OK", kPrologue, ""});
  EXPECT_EQ(head.bytesWritten, 0);

  const Outcome page = ask("HEAD", {.status = "VLR-16"});
  EXPECT_EQ(Verdict(page), "AppIDBusy");
  EXPECT_EQ(page.bytesWritten, 0);
  EXPECT_THAT(site.IpcFiles(), IsEmpty());

  const Outcome missing = ask("HEAD", {.status = "404", .content = "abc"});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.bytesWritten, 0);
}

TEST(Reply, WithoutItsContentFileGives500WhereTheClientWouldWait) {
  Site site;
  site.Start();
  // Without a content file, only a GET whose head promises a body becomes a 500, and the header
  // name counts in either case. A length of 0, a status 304 and a HEAD request promise nothing
  // that the client would wait for.
  const struct {
    std::string method, status, header;
    int expected;
  } cases[] = {
      {"GET", "404", "content-length: 3", 500},  {"GET", "404", "Content-Length: 0", 404},
      {"GET", "302", "Location: /a", 302},       {"GET", "304", "Content-Length: 3", 304},
      {"HEAD", "404", "Content-Length: 3", 404},
  };
  for (const auto& c : cases) {
    Request request =
        Scripted({.status = c.status, .prologue = "STATUS: \r\n" + c.header + "\r\n\r\n"});
    request.method = c.method;
    EXPECT_EQ(site.Ask(request).status, c.expected)
        << c.method << ' ' << c.status << ' ' << c.header;
  }
}

TEST(Reply, CountsOnlyOnceAndOnlyForItsOwnRequest) {
  Site site;
  site.SetRunner("LoggingLevel", "all");
  site.Start();
  const std::string busy = "VLR-16";
  // The messages go out in the order given, and only the plain reply is right. If a busy record
  // were accepted, the client would get the busy page instead of "true". One expected text
  // contains the request's own number, 4, so the order of the cases matters: another request
  // before that one would change it.
  const struct {
    Script script;
    std::string logged;
  } cases[] = {
      {{.messages = {Record({.pid = "7", .status = busy}), kReply}}, "Reply mismatch 7 versus"},
      {{.messages = {Record({.key = "9", .status = busy}), kReply}}, "Reply mismatch 9 versus"},
      {{.messages = {Record({.ref = "1004", .status = busy}), kReply}},
       "RefNo Mismatch. 4 not equal to 1004"},
      {{.messages = {Record({.address = "0", .status = busy}),
                     Record({.address = "{address}0", .status = busy}), kReply}},
       "Marshall failure"},
      {{.messages = {kReply, Record({.status = busy})}}, "-6 InUse="},
      {{.messages = {kReply + Record({.status = busy})}}, "-7 InUse="},
      {{.messages = {Record({.key = "8", .status = busy}) + kReply}}, "Reply mismatch 8 versus"},
      {{.messages = {"no record", "REPLY^ 1^ ", "OTHER^ 1^ ", kReply}}, "invalid key: OTHER"},
  };
  // The case is copied, not referenced, because the content is filled in here.
  for (auto [script, logged] : cases) {
    SCOPED_TRACE(script.ToText());
    script.content = "true";
    EXPECT_EQ(site.Ask(Scripted(script)).body, "true");
    EXPECT_TRUE(site.Logs(logged));
  }

  // A job that is free by now has no request, so a record for it leaves the files of the request
  // whose number it names.
  const std::string freeJob =
      RequestFile{.text = site.Ask({.target = "?demo:echo"}).body}.Tokens().at(7);
  const Script misdirected{.content = "true",
                           .messages = {Record({.address = freeJob, .status = busy}), kReply}};
  EXPECT_EQ(site.Ask(Scripted(misdirected)).body, "true");
  EXPECT_TRUE(site.Logs("-11 InUse=0 not found."));
}

// A long page that the runner makes itself: without a hub, it gives the query for another try.
Request LongPageRequest() { return {.target = "?demo:" + std::string(60'000, 'a')}; }

// A server may run the completion of a write on the writer's thread before the write returns. A
// chain of such writes must not take more of that thread's stack with each piece.
TEST(Reply, AWrittenBodyTakesNoMoreStackForEachPiece) {
  Site site;
  site.Load();
  std::vector<const void*> frames;
  Request hasty = LongPageRequest();
  hasty.completion = vlhost::Completion::BeforeReturn;
  hasty.bodySink = [&frames](std::string_view) {
    // The address of the sink's own frame shows how deep the stack is at each piece.
    frames.push_back(__builtin_frame_address(0));
    return true;
  };
  const Outcome outcome = site.Ask(hasty);
  EXPECT_EQ(Verdict(outcome), "HubNotFound");
  // The first piece comes from the call that starts the chain, and the others from completions.
  ASSERT_EQ(frames.size(), outcome.writeCalls);
  // A page of over 60,000 bytes in pieces of 16,384 takes at least four writes, enough for a
  // growing stack to show.
  ASSERT_GE(frames.size(), 4);
  // If each completion started the next write from within itself, every frame would lie deeper
  // than the one before. The first frame is left out, as it is reached by another path.
  EXPECT_EQ(frames[1], frames.back());
}

// The host aborts on any request that is ended twice, too early or never.
TEST(Reply, EndsTheRequestOnceWhateverTheServerRefuses) {
  Site site;
  site.Start();
  const Script file{.content = "abc"};
  const Script bare{.status = "404", .noPrologue = true, .content = "abc"};  // no header lines
  const Request written = Scripted({.status = "302", .prologue = "/"});
  // What the client can still get depends on how far the response was. If sending the file fails
  // before the head is out, a bare 500 takes its place; if the head went out by itself, its status
  // stands. An empty status means that not even a head could be sent.
  const struct {
    Request request;
    std::vector<vlhost::Failure> failures;
    std::string status;
  } cases[] = {
      {Scripted(file), {{Callback::TransmitFile}}, kBare500},
      {Scripted(file), {{Callback::TransmitFile}, {Callback::SendResponseHeaderEx}}, ""},
      {Scripted(file), {{Callback::DoneWithSession}}, "200 OK"},
      {Scripted({.status = "404", .content = "abc"}), {{Callback::TransmitFile}}, kBare500},
      {Scripted(bare), {{Callback::SendResponseHeaderEx}}, ""},
      {Scripted(bare), {{Callback::TransmitFile}}, "404 "},
      {Scripted({.status = "VLR-16"}), {{Callback::TransmitFile}}, kBare500},
      {Scripted({.status = "VLR-12"}), {{Callback::SendUrlRedirectResp}}, kBare500},
      {Scripted({.prologue = "503 Away\r\nERROR SUBSTATUS: 1"}),
       {{Callback::SendCustomError}},
       "503 Away"},
      {Scripted({.prologue = "STATUS: 500 Server Error\r\nERROR SUBSTATUS: 19"}),
       {{Callback::SendCustomError}},
       "500 Server Error"},
      {written, {{Callback::SendResponseHeaderEx}}, ""},
      {written, {{Callback::WriteClient}}, "302 Moved"},
      {written, {{Callback::IoCompletion}}, "302 Moved"},
      {{.target = "?nosuch"}, {{Callback::SendCustomError}}, "404 AppNotDefined"},
      {{.target = "?demo:hello"}, {{Callback::GetServerVariable}}, "200 OK"},
  };
  for (auto [request, failures, status] : cases) {
    request.failures = failures;
    EXPECT_EQ(site.Ask(request).rawStatus, status) << testing::PrintToString(request.target);
  }
  EXPECT_THAT(site.IpcFiles(), IsEmpty());

  const Script longBare{.status = "404", .noPrologue = true, .content = "", .size = 1 << 20};
  for (const Script& script : {file, longBare}) {
    Request hasty = Scripted(script);
    hasty.completion = vlhost::Completion::BeforeReturn;
    // A script without a size has the three bytes of "abc"; the other has 1 MiB. Both must arrive
    // in full although completions run before the calls return.
    EXPECT_EQ(site.Ask(hasty).bytesWritten, script.size.value_or(3));

    // The client goes after the first piece.
    Request gone = Scripted(script);
    gone.bodySink = [](std::string_view) { return false; };
    // Once the client is gone, the rest of a long body must not be sent: one piece at most goes
    // out of the whole 1 MiB.
    EXPECT_LE(site.Ask(gone).bytesWritten, 65'536);
  }
  EXPECT_THAT(site.IpcFiles(), IsEmpty());
  for (const char* text : {"E1443 10054", "ISAPI_Report_HSE_Status_Success: Result False",
                           "TVelmorRunnerISAPI·WriteBuffer! 87: "}) {
    EXPECT_TRUE(site.Logs(text)) << text;
  }
}

TEST(Reply, AWrittenBodyEndsOnceWhenTheClientGoes) {
  Site site;
  site.Load();
  // The client goes after the first piece, and the server reports it in the call that writes the
  // next one.
  Request goneHasty = LongPageRequest();
  goneHasty.completion = vlhost::Completion::BeforeReturn;
  // The sink takes the first piece and refuses the second. Both count as written, which makes
  // 32,768 bytes, and no third may follow.
  goneHasty.bodySink = [pieces = 0](std::string_view) mutable { return pieces++ == 0; };
  EXPECT_EQ(site.Ask(goneHasty).bytesWritten, 2 * 16'384);

  // Here the client refuses the first piece already, so the chain ends after 16,384 bytes, and the
  // log has the reason.
  Request gone = LongPageRequest();
  gone.bodySink = [](std::string_view) { return false; };
  EXPECT_EQ(site.Ask(gone).bytesWritten, 16'384);
  EXPECT_TRUE(site.Logs("TVelmorRunnerISAPI·WriteBuffer! 10054: "));
}

}  // namespace
}  // namespace test
