/*
 * Sends request files to a demo application as a runner would, and checks the messages on the
 * answer port and the files that are left in the IPC folder. Most checks follow one path: a
 * request goes out, its reply message is awaited, and only then are the prologue and the content
 * read. Messages are taken in the order of their arrival, so a test has to account for each
 * message its requests cause, or a later expectation meets the wrong one.
 */
#include <gmock/gmock.h>

#include <optional>

#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "standins/FakeRunner.h"

namespace {

using namespace platform;
using namespace std::literals;
using namespace test;
using namespace testing;

// The base class is built first, so config exists before the hub and the instance do, and outlives
// both.
class AppTest : public FakeRunner {
 protected:
  // The last lines of an ordinary prologue.
  std::string Ending(int64_t length) const {
    // Holds demo's process id, so a comparison with it also shows which instance answered.
    return "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
           "\r\nX-Instance: " + std::to_string(demo.Pid()) + "\r\n\r\n";
  }

  // Keeps a missing file (nullopt) apart from an empty one, a difference that the script cases
  // below rely on.
  std::optional<std::string> Left(int32_t refNo, std::u16string_view extension) const {
    const std::u16string file = ReplyFile(refNo, extension);
    return FileExists(file) ? std::optional(ReadBytes(file)) : std::nullopt;
  }

  Hub hub;
  Instance demo;
};

TEST_F(AppTest, ARequestFileComesBackAsReplyFilesAndAReply) {
  const int32_t refNo = Send();
  // As with a runner's first request, the port opens only now.
  const std::u16string content = ReplyFile(refNo, u".out");
  // No message can be awaited yet, since NextMessage would open the port, so this polls the file.
  // Its size counts too, because it may be seen before it is completely written.
  ASSERT_TRUE(Eventually([&] { return FileExists(content) && ReadBytes(content).size() == 1024; }));
  EXPECT_EQ(NextMessage(), Reply(refNo, "200"));
  EXPECT_EQ(Prologue(refNo), "STATUS: 200 OK\r\n" + Ending(1024));
  // The request file must be gone from its folder once it is answered.
  EXPECT_THAT(Waiting(), IsEmpty());
}

TEST_F(AppTest, KeepsItsHeartbeatFresh) {
  const std::u16string file = IPC(Concat(u"heartbeat-demo-vlapp", demo.Pid(), u".beat"));
  const FileTime now = std::chrono::system_clock::now();
  // Set back by 60 s, the file can pass the limit of 30 s before now only if the application
  // writes it again.
  ASSERT_TRUE(SetFileWriteTime(file, now - 60s));
  EXPECT_TRUE(Eventually([&] { return FileWriteTime(file) > now - 30s; }));
}

TEST_F(AppTest, ServesTheDemoPages) {
  // The echo row must stay second: numbers start at 1 in each test, so its request is number 2,
  // the last number in the file name it expects.
  const struct {
    Ask ask;
    std::string status;
    Matcher<std::string> prologue;
    Matcher<std::string> content;
  } cases[] = {
      {{.page = u""}, "200", HasSubstr("text/html"), HasSubstr("action=\"?demo:echo\"")},
      {{.page = u"echo", .sections = u"[Form Literal]\r\na=\u20AC\r\n"},
       "200",
       HasSubstr("\r\nX-Request-File: demo\\http-2018-05-29-143005-2-2.in\r\n"),
       AllOf(StartsWith("[Velmor]\r\n"), EndsWith("a=\xE2\x82\xAC\r\n[System]\r\nTimeout=5\r\n"))},
      {{.page = u"token", .command = u"abc"}, "200", _, "abc"},
      {{.page = u"token", .command = u"  .qs  ", .sections = u"[VLCommand]\r\nVLCommand=a=b\r\n"},
       "200",
       _,
       "a=b"},
      {{.page = u"redirect"}, "302", HasSubstr("\r\nLocation: ?demo:hello\r\n"), _},
      {{.page = u"missing"}, "404", StartsWith("STATUS: 404 Not Found\r\n"), Not(IsEmpty())},
      {{.sections = u"[Extra Headers]\r\nX Script=size=-1\r\n"}, "400", _, HasSubstr("size needs")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.ask.page));
    const int32_t refNo = Expect(c.status, c.ask);
    EXPECT_THAT(Prologue(refNo), c.prologue);
    EXPECT_THAT(Content(refNo), c.content);
  }

  // Nothing is awaited for this one. Had it been answered, that message would come before the next
  // reply and make its expectation fail.
  Send({.page = u"silent"});
  Expect("VLR-16", {.page = u"busy"});

  const int32_t refNo = Expect("200", {.page = u"file"});
  // The 28 is the length in bytes of the text below, with its line feed. Nothing here acts on the
  // delete in the SENDFILE line, so the file can still be read.
  EXPECT_THAT(Prologue(refNo), AllOf(StartsWith("STATUS: 200 OK\r\nSENDFILE: "),
                                     EndsWith(".out.txt,,delete;\r\n" + Ending(28))));
  EXPECT_EQ(Left(refNo, u".out.txt"), "This file was sent by name.\n");
}

TEST_F(AppTest, ReturnsAnUploadAndDeletesThemAll) {
  const std::u16string first = config.WriteData(u"uploads\\1_a.txt", "a");
  // The bracket in the name shows that a path is not cut off at its first closing bracket.
  const std::u16string second = config.WriteData(u"uploads\\2_b] c.bin", "\0\xFF\r\n"s);
  // A form literal below has this path in the shape of an upload. The file must survive, since it
  // is not listed under [Form File].
  const std::u16string bystander = config.WriteData(u"uploads\\other", "x");
  const int32_t refNo =
      Expect("200", {.page = u"upload",
                     .command = u"2",
                     .sections = Concat(u"[Form Literal]\r\nf=[", bystander, u"] 1 x [x]\r\n",
                                        u"[Form File]\r\na=[", first, u"] 1 text/plain [a.txt]\r\n",
                                        u"b=[", second, u"] 4 x/y [b] c.bin]\r\n")});
  EXPECT_EQ(Content(refNo), "\0\xFF\r\n"s);
  EXPECT_THAT(ListFiles(config.DataPath(u"uploads"), u"*"), ElementsAre(u"other"));
}

TEST_F(AppTest, WritesTheFilesOfAScript) {
  // An empty optional means that the file must not exist, an empty string that it exists without
  // content. In the last row, size 3 fills the one byte of content up with two zero bytes, and the
  // prologue states 3.
  const struct {
    Script script;
    std::optional<std::string> prologue, content;
  } cases[] = {
      {{.status = "VLRx"}, {}, {}},
      {{.content = "a&b=%\0\xFF"s}, "STATUS: 200 OK\r\n" + Ending(7), "a&b=%\0\xFF"s},
      {{.status = "302", .prologue = "/x y\r\n"}, "/x y\r\n", {}},
      {{.prologue = "", .content = ""}, "", ""},
      {{.noPrologue = true, .content = "a"}, {}, "a"},
      {{.content = "a", .size = 3}, "STATUS: 200 OK\r\n" + Ending(3), "a\0\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.ToText());
    const int32_t refNo = Expect(c.script.status, Scripted(c.script));
    EXPECT_EQ(Left(refNo, u".prol"), c.prologue);
    EXPECT_EQ(Left(refNo, u".out"), c.content);
  }

  const int32_t refNo = Expect("200", Scripted({.maitreD = "wait", .go2pidSession = "123"}));
  EXPECT_EQ(ReadBytes(IPC(Concat(u"http-demo-0-", refNo, u".out"))), "wait");
  const uint32_t pid = demo.Pid();
  // The process id is stored as its four raw bytes, not as digits.
  EXPECT_EQ(ReadBytes(config.DataPath(u"sessions\\applink\\123_demo.go2pid")),
            std::string(reinterpret_cast<const char*>(&pid), 4));
}

TEST_F(AppTest, SendsTheMessagesOfAScript) {
  // An empty list sends nothing, so the first message to arrive must belong to the next request.
  Send(Scripted({.messages = {}}));
  const int32_t refNo = Send(Scripted(
      {.tornBytes = 100,
       .messages = {kReply, "{reply}{reply}", Record({.pid = "1", .key = "2"}), "anything"}}));
  EXPECT_EQ(NextMessage(), Reply(refNo, "200"));
  // Two records sent as one message also arrive as one.
  EXPECT_EQ(NextMessage(), Reply(refNo, "200") + Reply(refNo, "200"));
  // The third number is the RefNo, 2 for the second Send; the process id and the key before it
  // come from the script.
  EXPECT_EQ(NextMessage(), "REPLY^ 1^ 2^ 2^ 123456789012^ 200^ ^ ");
  EXPECT_EQ(NextMessage(), "anything");
}

TEST_F(AppTest, ALateReplyHoldsUpNoOther) {
  // Ten minutes is far longer than the 30 s that NextMessage waits, so this reply plays no part in
  // the test.
  Send(Scripted({.delayMS = 600'000}));
  const int32_t held =
      Send(Scripted({.content = "a", .delayMS = 1, .holdUntilFile = Utf8(config.DataPath(u"go"))}));
  Expect("200");
  // The content, too, is held back until the file appears.
  EXPECT_EQ(Left(held, u".out"), std::nullopt);
  config.WriteData(u"go", "");
  EXPECT_EQ(NextMessage(), Reply(held, "200"));
}

TEST_F(AppTest, ReportsAnErrorWhenItCannotReadOrWriteItsFiles) {
  // A folder takes the place of the content file of request 1, the first of this test, so that
  // file cannot be written.
  ASSERT_TRUE(CreateFolders(ReplyFile(1, u".out")));
  EXPECT_EQ(Left(Expect("VLR-4"), u".prol"), std::nullopt);

  const std::u16string upload = config.WriteData(u"uploads\\a.txt", "a");
  {
    // Stays open for writing while the request is served, and closes with the block.
    const FileStream writer(upload, FileMode::ReadWrite, FileShare::Read);
    Expect("VLR-4",
           {.page = u"upload",
            .sections = Concat(u"[Form File]\r\na=[", upload, u"] 1 text/plain [a.txt]\r\n")});
  }
  // The same instance must still serve after both failures.
  Expect("200");
}

}  // namespace
