#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "Collector.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace platform {
namespace {

using namespace std::literals;
using test::Eventually;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::u16string_view kTimeFormat = u"yyyy-mm-ddThh:nn:ss.zzz";

// How often each message occurs in `lines`.
std::map<std::string, int> Tally(const std::string& lines) {
  std::map<std::string, int> tally;
  std::istringstream stream(lines);
  for (std::string field, message;
       stream >> field >> field >> field >> std::ws && std::getline(stream, message);) {
    ++tally[message];
  }
  return tally;
}

class Log : public testing::Test {
 protected:
  Log() {
    logger.SetDestination({folder.Path(), u"a.csl", true});
    logger.SetEnabled(true);
  }

  std::string Contents(std::u16string_view fileName = u"a.csl") const {
    return FileStream(folder.Path(fileName), FileMode::Read, FileShare::ReadWrite).ReadToEnd();
  }

  // Logs `text` until the collector has it.
  bool GetsThrough(std::u16string_view text) {
    return Eventually([&] {
      logger.Send(text);
      return collector.Received().find(Utf8(text) + '\n') != std::string::npos;
    });
  }

  const test::TempFolder folder;
  test::Collector collector;
  Logger logger;
};

TEST_F(Log, ALineHasTimeProcessThreadKindAndText) {
  const std::u16string before = FormatDateTime(kTimeFormat, LocalNow());
  logger.SendWarning(u"caf\u00E9");
  const std::u16string after = FormatDateTime(kTimeFormat, LocalNow());

  const std::u16string line = Utf16(Contents());
  const std::u16string time = line.substr(0, kTimeFormat.size());
  EXPECT_TRUE(before <= time && time <= after) << Utf8(time);
  EXPECT_EQ(line.substr(time.size()),
            Format(u" %d %d WARNING caf\u00E9\n", CurrentProcessId(), CurrentThreadId()));
}

TEST_F(Log, WritesEveryKindOnOneLine) {
  logger.Send(u"plain");
  logger.Send(u"name", u"a\r\nb");
  logger.Send(28, u"typed");
  logger.Send(28, u"name", u"value");
  logger.SendNote(u"C:\\x\t\0\x1B\x85\u2028"sv);
  logger.SendError(u"coloured", 0x0A80FF);
  logger.SendError(u"not coloured");
  logger.SendException(std::runtime_error("one\ntwo"));
  logger.EnterMethod(u"TJob", u"Run");
  logger.ExitMethod(u"", u"Run");
  EXPECT_THAT(
      test::ReadLogMessages(folder.Path()),
      ElementsAre("INFO plain", "INFO name = a\\r\\nb", "INFO/28 typed", "INFO/28 name = value",
                  "NOTE C:\\x\\t\\u0000\\u001B\\u0085\\u2028", "ERROR/#FF800A coloured",
                  "ERROR not coloured", "EXCEPTION one\\ntwo", "ENTER TJob.Run", "EXIT Run"));
}

TEST_F(Log, TouchesNoFileUntilALineIsWanted) {
  logger.SetEnabled(false);
  logger.Send(u"disabled");
  logger.SetDestination({folder.Path(), u"b.csl", false});
  logger.SetEnabled(true);
  logger.Send(u"inactive");
  EXPECT_THAT(ListFiles(folder.Path(), u"*"), IsEmpty());
}

TEST_F(Log, OpensAFileOnlyWhenTheDestinationChanges) {
  logger.Send(u"1");
  // The open file takes its new name along; opening the destination again would create it anew.
  ASSERT_TRUE(RenameFile(folder.Path(u"a.csl"), folder.Path(u"moved.csl")));
  logger.SetDestination(logger.Destination());
  logger.Send(u"2");
  logger.SetDestination({folder.Path(), u"b.csl", true});
  logger.Send(u"3");
  EXPECT_FALSE(FileExists(folder.Path(u"a.csl")));
  EXPECT_THAT(Tally(Contents(u"moved.csl")),
              ElementsAre(std::pair("INFO 1", 1), std::pair("INFO 2", 1)));
  EXPECT_THAT(Tally(Contents(u"b.csl")), ElementsAre(std::pair("INFO 3", 1)));
}

TEST_F(Log, FailuresDisturbNobodyAndDoNotLast) {
  logger.SetDestination({folder.Path(u"later\\"), u"a.csl", true});
  logger.ConnectUsingTcp(collector.Port());
  SetSystemErrorCode(1234);
  logger.Send(u"lost");
  EXPECT_EQ(SystemErrorCode(), 1234U);

  CreateFolders(folder.Path(u"later"));
  logger.Send(u"kept");
  EXPECT_THAT(test::ReadLogMessages(folder.Path(u"later\\")), ElementsAre("INFO kept"));
}

constexpr int kLinesPerThread = 300;
constexpr size_t kLongLine = 5000;

void LogFromTwoThreads(Logger& logger, char16_t letter) {
  const auto work = [&] {
    for (int i = 0; i < kLinesPerThread; ++i) logger.Send(std::u16string(kLongLine, letter));
  };
  const std::jthread other(work);
  work();
}

TEST_ROLE(ShareLogFile) {
  Logger logger;
  logger.SetDestination({arguments[0], u"a.csl", true});
  logger.SetEnabled(true);
  test::Say("ready");
  test::AwaitParent();
  LogFromTwoThreads(logger, u'c');
}

TEST_F(Log, ProcessesAndThreadsAppendWholeLines) {
  const auto child = test::StartRole(u"ShareLogFile", {folder.Path()});
  ASSERT_EQ(child->ReadLine(), "ready");
  child->WriteLine("");
  LogFromTwoThreads(logger, u'p');
  ASSERT_EQ(child->Wait(), 0);
  const std::map<std::string, int> expected = {
      {"INFO " + std::string(kLongLine, 'c'), 2 * kLinesPerThread},
      {"INFO " + std::string(kLongLine, 'p'), 2 * kLinesPerThread}};
  EXPECT_TRUE(Tally(Contents()) == expected);
}

TEST_F(Log, TheCollectorGetsTheSameLinesUntilDisconnect) {
  collector.Listen();
  logger.ConnectUsingTcp(collector.Port());
  logger.SendError(u"first");
  ASSERT_TRUE(GetsThrough(u"second"));
  logger.Disconnect();
  const std::string sent = Contents();
  logger.Send(u"only in the file");
  ASSERT_TRUE(Eventually([&] { return !collector.Received().empty() && collector.Ended(); }));
  EXPECT_EQ(collector.Received(), sent);
}

TEST_F(Log, FindsACollectorThatComesLateOrComesBack) {
  logger.ConnectUsingTcp(collector.Port());
  logger.Send(u"to nobody");
  collector.Listen();
  EXPECT_TRUE(GetsThrough(u"late"));
  collector.HangUp();
  EXPECT_TRUE(GetsThrough(u"back"));
}

TEST_F(Log, AStalledCollectorHoldsNobodyUpAndMissesOnlyWholeLines) {
  logger.SetDestination({});
  collector.Listen();
  logger.ConnectUsingTcp(collector.Port());
  ASSERT_TRUE(GetsThrough(u"before"));

  constexpr int kLines = 200;  // far more than the system's buffers hold
  const std::u16string large(100'000, u'x');
  for (int i = 0; i < kLines; ++i) logger.Send(large);
  ASSERT_TRUE(GetsThrough(u"after"));

  const std::string& received = collector.Received();
  auto tally = Tally(received.substr(0, received.rfind('\n')));
  EXPECT_EQ(tally.size(), 3U);
  EXPECT_THAT(tally["INFO " + Utf8(large)], testing::AllOf(testing::Gt(0), testing::Lt(kLines)));
}

}  // namespace
}  // namespace platform
