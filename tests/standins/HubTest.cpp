#include <gmock/gmock.h>

#include <optional>
#include <set>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlxpCover.h"
#include "services/vlxpUtilsFiles.h"
#include "services/vlxpUtilsHub.h"
#include "standins/FakeRunner.h"

namespace {

using namespace platform;
using namespace services;
using namespace test;
using namespace testing;

using HubTest = FakeRunner;

constexpr char kHelo[] = "HANDSHAKE^ R^ HELO^ ^ x.dll^ 4242^ 1^ 0^ Y^ ";

bool SayHelo() { return TACEMEMClient().SendOnce(GetBrontleListenPortAndPID().port, Utf16(kHelo)); }

void WriteCoverFile(std::u16string_view appID) {
  ASSERT_TRUE(SetCoverPageInfo(CoverPageInfoFileName(appID), LocalNow(), u"5", u"x", false).value);
}

TEST_F(HubTest, PublishesItsPortAndPrintsWhatItIsTold) {
  Hub hub;
  EXPECT_EQ(GetBrontleListenPortAndPID().pid, hub.Pid());
  ASSERT_TRUE(SayHelo());
  EXPECT_THAT(hub.Lines(), ElementsAre(kHelo));
  ASSERT_TRUE(HubCover(u"demo"));
  EXPECT_TRUE(hub.Prints("COVER^ demo^ "));

  EXPECT_THROW(Hub(), std::exception);  // the port is taken
  EXPECT_EQ(GetBrontleListenPortAndPID().pid, hub.Pid());
}

TEST_F(HubTest, GoesOnWhenNobodyReadsItsOutput) {
  Hub hub;
  Instance demo;
  TACEMEMClient client;
  const int32_t port = GetBrontleListenPortAndPID().port;
  for (int sent = 0; sent < 500; ++sent) {  // more than a pipe holds
    ASSERT_TRUE(Eventually([&] { return client.SendOnce(port, std::u16string(159, u'x')); }));
  }
  ASSERT_TRUE(HubCover(u"other"));
  Expect("200");
}

TEST_F(HubTest, RoutesByApplicationAndProcess) {
  Hub hub;
  Instance first;
  EXPECT_EQ(Answerer({.appID = u"DeMo"}), first.Pid());
  Expect("VLR-2", {.appID = u"other"});

  Instance second;
  Instance other(u"other");
  EXPECT_EQ(Answerer({.appID = u"other"}), other.Pid());
  EXPECT_THAT((std::vector{Answerer(), Answerer()}),
              UnorderedElementsAre(first.Pid(), second.Pid()));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Answerer({.pid = second.Pid()}), second.Pid());

  second.Kill();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Answerer({.pid = second.Pid()}), first.Pid());
  first.Kill();
  Expect("VLR-2");
  EXPECT_TRUE(Eventually([] { return CountRunning(u"demo", false) == 0; }));
  EXPECT_THAT(Waiting(), IsEmpty());
}

TEST_F(HubTest, WaitsUntilAFileIsCompletelyWritten) {
  Hub hub;
  Instance demo;
  const RequestFile request = Prepare({.page = u"echo"});
  const std::u16string name = IPC(u"in\\" + request.name);
  { FileStream empty(name, FileMode::Create, FileShare::Read); }
  Expect("200");

  std::unique_ptr<FileStream> file;
  ASSERT_TRUE(Eventually([&] {
    file = FileStream::TryOpen(name, FileMode::ReadWrite, FileShare::Read);
    return file != nullptr;
  }));
  file->WriteBuffer("\xFF\xFE");
  file->WriteBuffer(BytesOf(request.text));
  Expect("200", {.appID = u"DEMO"});
  file->WriteBuffer(BytesOf(u"Last=1\r\n"));
  file.reset();
  EXPECT_EQ(NextMessage(), Reply(request.refNo, "200"));
  EXPECT_EQ(Content(request.refNo), Utf8(request.text) + "Last=1\r\n");
}

TEST_F(HubTest, FollowsCoverActionsAtOnce) {
  Instance demo;
  WriteCoverFile(u"demo");
  Hub hub;
  const std::u16string upload = config.WriteData(u"uploads\\a.txt", "a");
  Expect("VLR-9", {.sections = u"[Form File]\r\nf=[" + upload + u"] 1 text/plain [a.txt]\r\n"});
  EXPECT_FALSE(FileExists(upload));

  // As when its UNCOVER is overwritten by the next action.
  ASSERT_TRUE(RemoveFile(CoverPageInfoFileName(u"demo")));
  Expect("200");

  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(HubCover(u"Demo"));
    Expect("VLR-9");
    ASSERT_TRUE(HubUncover(u"demo") && HubCover(u"demo") && HubUncover(u"demo"));
    Expect("200");
  }
}

TEST_F(HubTest, AnswersAHubCommandWithAFile) {
  Hub hub;
  const int32_t refNo = Send({.appID = u"h", .page = u"a<b"});
  // Under Wine the hub may still hold the file that it has just renamed into place.
  std::string content;
  ASSERT_TRUE(Eventually([&] {
    try {
      content = Content(refNo);
      return true;
    } catch (const platform::Exception&) {
      return false;
    }
  }));
  EXPECT_EQ(content, "<p>vlhub answers a&lt;b</p>");
  EXPECT_THAT(Waiting(u"h"), IsEmpty());
}

TEST_F(HubTest, FailsItsRunnerOnRequest) {
  Hub hub({.ignoresCommands = true, .deaf = true});
  EXPECT_TRUE(GetBrontleListenPortAndPID().listening);
  EXPECT_FALSE(SayHelo());
  hub.Listen();
  EXPECT_TRUE(SayHelo());

  const int32_t command = Send({.appID = u"h"});
  ASSERT_TRUE(Eventually([&] { return Waiting(u"h").empty(); }));
  Expect("VLR-2");
  EXPECT_FALSE(FileExists(ReplyFile(command, u".out")));
}

TEST_F(HubTest, ANewHubFindsTheInstancesAndTheWaitingFiles) {
  Instance demo;
  std::optional<Hub> hub(HubFaults{.ignoresRequests = true});
  std::multiset<std::string> expected;
  for (int i = 0; i < 100; ++i) expected.insert(Reply(Send(), "200"));
  EXPECT_THAT(Waiting(), SizeIs(100));

  // The first of these is killed at its work.
  hub.emplace();
  hub.emplace();
  std::multiset<std::string> replies;
  for (int i = 0; i < 100; ++i) replies.insert(NextMessage());
  EXPECT_EQ(replies, expected);
  Expect("200");
}

TEST_F(HubTest, AKilledInstanceLeavesNoRequestBehind) {
  Hub hub;
  Instance survivor;
  Instance victim;
  for (int i = 0; i < 200; ++i) {
    Send({.page = u"silent", .pid = victim.Pid()});
    if (i == 100) victim.Kill();
  }
  EXPECT_EQ(Answerer(), survivor.Pid());
  EXPECT_TRUE(Eventually([&] { return Waiting().empty(); }));
}

TEST_F(HubTest, ServiceReturnsWithTheIPCFolder) {
  Hub hub;
  Instance demo;
  const std::u16string folder(WithoutTrailingDelimiter(IPC()));
  for (int round = 0; round < 2; ++round) {
    Expect("200");
    // Taken away at one stroke: while it is deleted entry by entry, the hub puts back what it
    // watches as fast as it goes.
    const std::u16string gone = folder + u".gone";
    ASSERT_TRUE(Eventually([&] { return RenameFile(folder, gone); }));
    ASSERT_TRUE(Eventually([&] { return RemoveFolderTree(gone); }));
    ASSERT_FALSE(FolderExists(folder));
    ASSERT_TRUE(Eventually([&] { return CreateFolders(folder); }));
    EXPECT_TRUE(Eventually([] { return CountRunning(u"demo", true) == 1; }));
  }
  Expect("200");
}

}  // namespace
