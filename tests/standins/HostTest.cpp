#include "host/Host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace vlhost {
namespace {

using namespace platform::isapi;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::ThrowsMessage;

std::u16string BesideProgram(std::u16string_view library) {
  return platform::Concat(platform::FolderOf(platform::ProgramFileName()), library,
                          platform::kLibrarySuffix);
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class LoadedHost : public testing::Test {
 protected:
  Header FileHeader(std::string_view content) {
    return {"X-File", platform::Utf8(fFolder.Write(u"content", content))};
  }

  test::TempFolder fFolder;
  Host fHost{BesideProgram(u"test_extension")};
};

TEST_F(LoadedHost, CatchesEachBreach) {
  const struct {
    const char* script;
    Fault fault;
  } cases[] = {
      {"done-and-final", Fault::EndedTwice},
      {"done-twice", Fault::UsedAfterEnd},
      {"final-while-sending", Fault::EndedTooEarly},
      {"done-while-sending", Fault::EndedTooEarly},
      {"two-heads", Fault::SecondResponse},
      {"error-after-redirect", Fault::SecondResponse},
      {"write-after-file", Fault::SecondResponse},
      {"read-while-sending", Fault::OverlappingCalls},
      {"file-without-routine", Fault::NoCompletionRoutine},
      {"async-error", Fault::NoCompletionRoutine},
      {"async-write", Fault::NoCompletionRoutine},
      {"async-write-twice", Fault::OverlappingCalls},
      {"unknown-request", Fault::BadArgument},
      {"unknown-status", Fault::UnknownStatus},
      {"throw", Fault::EscapedException},
  };
  const Header file = FileHeader("content");
  Host host(BesideProgram(u"test_extension"), 0);
  for (const auto& c : cases) {
    auto outcome = host.Submit(
        {.target = std::string("?") + c.script, .headers = {file}, .completion = Completion::Held});
    host.ReleaseTransmissions();
    EXPECT_THAT(Await(std::move(outcome)).breaches, ElementsAre(c.fault)) << c.script;
    EXPECT_THAT(host.TakeBreaches(), ElementsAre(c.fault)) << c.script;
  }
}

TEST_F(LoadedHost, KeepsAStaleConnIdAwayFromLaterRequests) {
  fHost.Ask({.target = "?remember"});
  EXPECT_EQ(fHost.Ask({.target = "?use-earlier"}).body, "hello");
  EXPECT_THAT(fHost.TakeBreaches(), ElementsAre(Fault::UsedAfterEnd));
}

TEST_F(LoadedHost, HoldsNoWorkerForAPendingRequestAndFindsThoseLeftAtTheEnd) {
  std::vector<std::future<Outcome>> parked(3 * Host::kDefaultWorkers);
  for (auto& outcome : parked) outcome = fHost.Submit({.target = "?park"});
  auto forgotten = fHost.Submit({.target = "?never-done"});
  ASSERT_TRUE(test::Eventually([&] { return fHost.Ask({.target = "?parked"}).body == "24"; }));

  EXPECT_TRUE(fHost.Terminate());
  for (auto& outcome : parked) EXPECT_EQ(Await(std::move(outcome)).reason, "VLBusy");
  EXPECT_EQ(fHost.Ask({.target = "?hello"}).body, "hello");
  fHost.Stop();
  EXPECT_THAT(Await(std::move(forgotten)).breaches, ElementsAre(Fault::NeverEnded));
  EXPECT_THAT(fHost.TakeBreaches(), ElementsAre(Fault::NeverEnded));
}

TEST_ROLE(OverlookBreach) {
  {
    Host host(BesideProgram(u"test_extension"));
    host.Ask({.target = "?two-heads"});
    test::Say("breached");
  }
  test::Say("survived");
}

TEST(Host, AbortsATestThatOverlooksABreach) {
  const auto child = test::StartRole(u"OverlookBreach");
  EXPECT_EQ(child->ReadLine(), "breached");
  EXPECT_EQ(child->ReadLine(), std::nullopt);
  EXPECT_NE(child->Wait(), 0);
}

TEST_F(LoadedHost, TellsHowEachResponseWasSent) {
  const struct {
    const char* script;
    Delivery delivery;
    int status;
    const char* body;
    uint64_t written;
    HseStatus returned;
  } cases[] = {
      {"hello", Delivery::Written, 200, "hello", 5, HseStatus::Success},
      {"headless", Delivery::BodyOnly, 200, "hello", 5, HseStatus::Success},
      {"file", Delivery::TransmitFile, 200, "content", 7, HseStatus::Pending},
      {"redirect", Delivery::Redirect, 302, "", 0, HseStatus::Success},
      {"custom", Delivery::CustomError, 500, "500 VLBusy\n", 0, HseStatus::Success},
      {"error", Delivery::ServerError, 500, "500 Internal Server Error\n", 0, HseStatus::Error},
      {"silent", Delivery::None, 0, "", 0, HseStatus::Pending},
  };
  const Header file = FileHeader("content");
  for (const auto& c : cases) {
    for (const std::string method : {"GET", "HEAD"}) {
      SCOPED_TRACE(method + " " + c.script);
      const Outcome outcome = fHost.Ask({method, std::string("?") + c.script, {file}});
      EXPECT_EQ(outcome.delivery, c.delivery);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.body, method == "GET" ? c.body : "");
      EXPECT_EQ(outcome.bytesWritten, c.written);
      EXPECT_EQ(outcome.returned, c.returned);
    }
  }
  EXPECT_EQ(fHost.Ask({.target = "?custom"}).subError, 13);
  EXPECT_EQ(fHost.Ask({.target = "?redirect"}).HeaderValue("location"),
            "http://localhost/elsewhere");
}

TEST_F(LoadedHost, PreloadsABodyAndReadsTheRest) {
  const std::string large = Pattern(200000);
  const BodySource breaksOff = [](char*, size_t) { return std::nullopt; };
  const struct {
    Request request;
    std::optional<std::string> preloaded;
    std::string body;
  } cases[] = {
      {{}, "0 of 0", ""},
      {{.body = large}, "49152 of 200000", large},
      {{.body = large, .chunked = true}, "49152 of 4294967295", large},
      {{.body = "abc", .preload = 0}, "0 of 3", "abc"},
      {{.body = "abc", .contentLength = 2}, "2 of 2", "ab"},
      {{.body = "abc", .contentLength = 9}, "3 of 9", "abc"},
      {{.body = "abc", .bodySource = breaksOff, .contentLength = 9},
       std::nullopt,
       "500 Internal Server Error\n"},
  };
  for (auto c : cases) {
    c.request.target = "?echo";
    const Outcome outcome = fHost.Ask(c.request);
    EXPECT_EQ(outcome.HeaderValue("X-Preloaded"), c.preloaded);
    EXPECT_TRUE(outcome.body == c.body) << c.preloaded.value_or("broken");
  }
}

TEST_F(LoadedHost, FailsTheCallbacksThatATestChooses) {
  const struct {
    const char* script;
    Failure failure;
    Delivery delivery;
  } cases[] = {
      {"file", {Callback::GetServerVariable}, Delivery::ServerError},
      {"file", {Callback::TransmitFile}, Delivery::ServerError},
      {"echo", {Callback::ReadClient}, Delivery::ServerError},
      {"echo", {.callback = Callback::ReadClient, .after = 1}, Delivery::Written},
      {"hello", {Callback::SendResponseHeaderEx}, Delivery::ServerError},
      {"headless", {Callback::WriteClient}, Delivery::ServerError},
      {"redirect", {Callback::SendUrlRedirectResp}, Delivery::ServerError},
      {"custom", {Callback::SendCustomError}, Delivery::ServerError},
      {"silent", {Callback::DoneWithSession}, Delivery::None},
  };
  const Header file = FileHeader("content");
  for (const auto& c : cases) {
    const Request request{
        .target = std::string("?") + c.script, .headers = {file}, .failures = {c.failure}};
    EXPECT_EQ(fHost.Ask(request).delivery, c.delivery) << c.script;
  }
}

TEST_F(LoadedHost, EndsRequestsWhoseTransmissionsRaceTheirCalls) {
  const Header file = FileHeader("content");
  std::vector<std::future<Outcome>> outcomes(500);
  for (auto& outcome : outcomes) outcome = fHost.Submit({.target = "?file", .headers = {file}});
  for (auto& outcome : outcomes) ASSERT_EQ(Await(std::move(outcome)).body, "content");
}

TEST(Host, SaysWhyItCannotStart) {
  EXPECT_THAT([] { Host host(BesideProgram(u"absent")); },
              ThrowsMessage<platform::Exception>(HasSubstr("absent")));
  const EntryPoints refusing{.getExtensionVersion = [](HSE_VERSION_INFO*) { return kFalse; }};
  EXPECT_THAT([&] { Host host(refusing); },
              ThrowsMessage<platform::Exception>(HasSubstr("GetExtensionVersion")));
}

// A host whose extension is a function of the test, called on the test's thread.
class DirectHost : public testing::Test {
 protected:
  using Block = EXTENSION_CONTROL_BLOCK;

  struct Completed {
    std::atomic<uint32_t> bytes = 0;
    std::atomic<uint32_t> error = 0;
    std::atomic<std::thread::id> thread;
  };

  std::future<Outcome> Submit(Request request, std::function<HseStatus(Block&)> proc) {
    fProc = std::move(proc);
    return fHost.Submit(std::move(request));
  }

  // Transmits `content` as `info` says, and notes the completion in fCompleted.
  std::future<Outcome> Transmit(Request request, std::string_view content, HSE_TF_INFO info) {
    fFile.reset();
    fFile = platform::OutgoingFile::Open(fFolder.Write(u"content", content), false);
    fCompleted.thread = std::thread::id();
    info.hFile = fFile->Handle();
    info.dwFlags = kHseIoAsync | kHseIoSendHeaders;
    info.pContext = &fCompleted;
    info.pfnHseIO = [](Block* ecb, void* context, uint32_t bytes, uint32_t error) {
      auto& completed = *static_cast<Completed*>(context);
      completed.bytes = bytes;
      completed.error = error;
      completed.thread = std::this_thread::get_id();
      ecb->ServerSupportFunction(ecb->ConnID, HseRequest::DoneWithSession, nullptr, nullptr,
                                 nullptr);
    };
    return Submit(std::move(request), [&info](Block& ecb) {
      EXPECT_TRUE(
          ecb.ServerSupportFunction(ecb.ConnID, HseRequest::TransmitFile, &info, nullptr, nullptr));
      return HseStatus::Pending;
    });
  }

  static inline std::function<HseStatus(Block&)> fProc;
  test::TempFolder fFolder;
  std::unique_ptr<platform::OutgoingFile> fFile;
  Completed fCompleted;
  Host fHost{{[](HSE_VERSION_INFO*) { return kTrue; }, [](Block* ecb) { return fProc(*ecb); },
              [](uint32_t) { return kTrue; }},
             0};
};

TEST_F(DirectHost, GivesTheServerVariablesOfIis) {
  const Request request{.method = "POST",
                        .target = "/vlrunner.dll/a%20b/%zz%4?x=%41",
                        .headers = {{"Host", "[::1]:81"},
                                    {"X-Twice", "1"},
                                    {"Content-Type", "a/b"},
                                    {"x-twice", "2"}},
                        .body = "abc",
                        .remoteAddress = "203.0.113.9",
                        .https = true,
                        .variables = {{"AUTH_TYPE", "Basic"}}};
  const std::pair<const char*, std::optional<std::string>> variables[] = {
      {"ALL_HTTP",
       "HTTP_HOST:[::1]:81\nHTTP_X_TWICE:1,2\nHTTP_CONTENT_TYPE:a/b\nHTTP_CONTENT_LENGTH:3\n"},
      {"http_x_twice", "1,2"},
      {"SERVER_NAME", "[::1]"},
      {"REMOTE_ADDR", "203.0.113.9"},
      {"SCRIPT_NAME", "/vlrunner.dll"},
      {"HTTPS", "on"},
      {"AUTH_TYPE", "Basic"},
      {"LOGON_USER", ""},
      {"HTTP_COOKIE", std::nullopt},
      {"GMT_OFFSET", std::nullopt},
  };
  Submit(request, [&](Block& ecb) {
    EXPECT_STREQ(ecb.lpszPathInfo, "/a b/%zz%4");
    EXPECT_STREQ(ecb.lpszQueryString, "x=%41");
    EXPECT_STREQ(ecb.lpszContentType, "a/b");
    char buffer[256];
    for (const auto& [name, value] : variables) {
      SCOPED_TRACE(name);
      uint32_t size = value ? static_cast<uint32_t>(value->size()) : 0;
      EXPECT_FALSE(ecb.GetServerVariable(ecb.ConnID, name, buffer, &size));
      EXPECT_EQ(platform::SystemErrorCode(), value ? kErrorInsufficientBuffer : kErrorInvalidIndex);
      if (!value) continue;
      EXPECT_EQ(size, value->size() + 1);
      EXPECT_TRUE(ecb.GetServerVariable(ecb.ConnID, name, buffer, &size));
      EXPECT_EQ(buffer, *value);
    }
    return HseStatus::Success;
  });
}

TEST_F(DirectHost, MakesAResponseOfAnyStatusAndHead) {
  const struct {
    const char* status;
    std::string head;
    int code;
    std::vector<Header> headers;
    const char* body;
  } cases[] = {
      {"200 OK", "STATUS: 200 OK\r\nA: b\r\n\r\n", 200, {{"STATUS", "200 OK"}, {"A", "b"}}, "file"},
      {"404 ", "A: b", 404, {{"A", "b"}}, "file"},
      {"211 X\r\n", "HTTP/1.1 200 OK\nA:b\n\nearly ", 211, {{"A", "b"}}, "early file"},
      {"STATUS: 404", "", 500, {}, "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const Outcome outcome = Await(Transmit({}, "file",
                                           {.pszStatusCode = c.status,
                                            .pHead = c.head.data(),
                                            .HeadLength = static_cast<uint32_t>(c.head.size())}));
    EXPECT_EQ(outcome.status, c.code);
    EXPECT_EQ(outcome.headers, c.headers);
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_EQ(outcome.rawStatus, c.status);
    EXPECT_EQ(outcome.rawHead, c.head);
  }
}

TEST_F(DirectHost, CompletesATransmissionOnAnotherThreadWhenTheTestChooses) {
  auto early = Transmit({.completion = Completion::BeforeReturn}, "content", {});
  EXPECT_NE(fCompleted.thread.load(), std::thread::id());
  EXPECT_NE(fCompleted.thread.load(), std::this_thread::get_id());
  EXPECT_EQ(Await(std::move(early)).body, "content");

  std::string tail = "!";
  auto held = Transmit({.completion = Completion::Held}, "content",
                       {.BytesToWrite = 3, .Offset = 1, .pTail = tail.data(), .TailLength = 1});
  tail = "?";
  EXPECT_EQ(fHost.HeldTransmissions(), 1u);
  EXPECT_EQ(fCompleted.thread.load(), std::thread::id());
  fHost.ReleaseTransmissions();
  EXPECT_EQ(Await(std::move(held)).body, "ont!");
}

TEST_F(DirectHost, StreamsAFileUntilTheClientGoes) {
  const std::string content = Pattern(300000);
  EXPECT_TRUE(Await(Transmit({}, content, {})).body == content);
  EXPECT_EQ(fCompleted.bytes, 300000u);
  EXPECT_EQ(fCompleted.error, 0u);

  const Outcome cut =
      Await(Transmit({.bodySink = [](std::string_view) { return false; }}, content, {}));
  EXPECT_EQ(cut.bytesWritten, 65536u);
  EXPECT_EQ(fCompleted.error, kErrorConnectionReset);
}

TEST_F(DirectHost, CatchesAFileClosedBeforeItsCompletion) {
  auto outcome = Transmit({.completion = Completion::Held}, "content", {});
  fFile.reset();
  fHost.ReleaseTransmissions();
  EXPECT_THAT(Await(std::move(outcome)).body, IsEmpty());
  EXPECT_NE(fCompleted.error, 0u);
  EXPECT_THAT(fHost.TakeBreaches(), ElementsAre(Fault::BadArgument));
}

}  // namespace
}  // namespace vlhost
