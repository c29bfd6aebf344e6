/*
 * Drives the logging procedures and checks what comes out: captured messages, log file names and
 * the bytes on disk. Tests that follow the code-site destination call Start, which sets the folder
 * before initializing the interface; other tests use a capture or write the testing log directly.
 * Verbosity, log folder, file location and write hooks are reached through free functions and
 * globals, so they are shared by whatever runs in the process. The fixture's destructor therefore
 * finalizes both logging layers after each of its tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/QM_LoggingBase.h"
#include "Brask/ucFile.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "support/Fixtures.h"

namespace {

using namespace brask;
using namespace testing;
using enum TLogCategory;
using platform::CodeSite;
using platform::Utf8;

class Logging : public Test {
 protected:
  // This body runs before fFolder is destroyed, so logging is shut down while its folder still
  // exists. It also runs for tests that did not call Start, so finalizing has to cope with an
  // interface that was not initialized.
  ~Logging() override {
    FinalizeCodeSiteInterface();
    FinalizeLoggingBase();
  }

  void Start() {
    SetLogFolder(fFolder.Path());
    InitializeCodeSiteInterface();
  }

  test::TempFolder fFolder;
};

// The capture is in place before the verbosity changes, and the calls keep a fixed order, because
// the expected lists below are compared element by element.
std::vector<std::string> LogOneOfEach(TLogCategories categories) {
  const test::LogCapture log;
  const platform::Exception error(u"boom");
  SetLogVerbosity(categories);
  LogNote(u"n");
  LogInfo(u"i");
  LogInfo(u"i", u"v");
  LogMultiLineText(u"m", u"1\r\n2");
  LogInfoType(28, u"t");
  LogInfoType(28, u"t", u"v");
  LogWarning(u"w");
  RollAndLogWarning(u"rw", u"context");
  LogError(u"e");
  RollAndLogError(u"re", u"context");
  LogException(error);
  LogMethodException(u"TClass", u"Run", error);
  LogEnterMethod(u"TClass", u"Run");
  LogExitMethod({}, u"Run");
  LogProgrammerError(u"p");
  return log.Messages();
}

TEST_F(Logging, EachProcedurePassesItsOwnGate) {
  // The programmer error appears as soon as one category is on, whichever it is, and is silent
  // only for the empty set. The line "ERROR TClass.Run" needs lcError and lcException together:
  // with lcException alone, LogMethodException gives just the exception, and with lcError alone it
  // gives nothing.
  const char* red = "ERROR/#FF0000 Programmer Error·p";
  const char* boom = "EXCEPTION boom";
  const std::pair<TLogCategories, std::vector<std::string>> cases[] = {
      {{}, {}},
      {{lcNote}, {"NOTE n", red}},
      {{lcInfo}, {"INFO i", "INFO i = v", "INFO m = 1◀\\u2028\\r\\n2", red}},
      {{lcInfoType}, {"INFO/28 t", "INFO/28 t = v", red}},
      {{lcWarning}, {"WARNING w", "WARNING rw", red}},
      {{lcError}, {"ERROR e", "ERROR re", red}},
      {{lcException}, {boom, boom, red}},
      {{lcError, lcException}, {"ERROR e", "ERROR re", boom, "ERROR TClass.Run", boom, red}},
      {{lcEnterExit}, {"ENTER TClass.Run", "EXIT Run", red}},
  };
  for (const auto& [categories, messages] : cases) EXPECT_EQ(LogOneOfEach(categories), messages);
}

TEST_F(Logging, AMessageThatCannotBeBuiltIsDropped) {
  const test::LogCapture log;
  // No memory can hold a copy of this, so nothing gets as far as reading it.
  const std::u16string_view vast(u"", std::u16string().max_size() + 1);
  LogMultiLineText(u"m", vast);
  LogProgrammerError(vast);
  // Only the line that names the method is lost here; the exception itself can still be built and
  // is logged.
  LogMethodException(u"TClass", vast, platform::Exception(u"boom"));
  EXPECT_THAT(log.Messages(), ElementsAre("EXCEPTION boom"));
}

TEST_F(Logging, VerbosityWordsMatchLoosely) {
  // The masks are sums of single bits: note 2, info 4, infotype 8, warning 16, error 32, exception
  // 64 and enter/exit 128, together 254. "all" beats "none", and "none" beats single words. Some
  // words match inside longer ones, as in "small" and "noerror", but "infotype" does not count as
  // info, and a space after "info" makes it miss.
  const std::pair<std::u16string_view, int32_t> cases[] = {{u"", 254},
                                                           {u",", 254},
                                                           {u"none", 0},
                                                           {u"all,none", 254},
                                                           {u"ALL", 254},
                                                           {u"small", 254},
                                                           {u"info,none", 0},
                                                           {u"info", 4},
                                                           {u"infotype", 8},
                                                           {u"note,warning", 18},
                                                           {u"warning, error,exception", 112},
                                                           {u"enterexits", 128},
                                                           {u"info ,warning", 16},
                                                           {u"noerror", 32},
                                                           {u"bogus", 0}};
  for (const auto& [text, mask] : cases) {
    SetLogVerbosityFromText(text);
    // SetLogVerbosity returns the mask it replaces, so this reads what the text had set and resets
    // the verbosity for the next round.
    EXPECT_EQ(SetLogVerbosity({lcAll, lcNote}), mask) << Utf8(text);
  }
  EXPECT_EQ(LogVerbosityMask(), 254);
}

TEST_F(Logging, FileIsNamedForItsTenMinutes) {
  const auto nameAt = [](int hour, int minute) {
    // Minutes are cut down to a multiple of ten, so 9:59:59.999 belongs to 0950 and is not rounded
    // up to 1000.
    return LogFileNameAt(u"Brisel", platform::EncodeDateTime({2018, 5, 29, hour, minute, 59, 999}));
  };
  EXPECT_EQ(nameAt(9, 5), u"Brisel_2018-05-29-0900.csl");
  EXPECT_EQ(nameAt(9, 59), u"Brisel_2018-05-29-0950.csl");
  EXPECT_EQ(nameAt(14, 0), u"Brisel_2018-05-29-1400.csl");
}

TEST_F(Logging, FollowsItsLocationFromStartToEnd) {
  const test::TempFolder shared;
  const auto fileName = [] { return Utf8(CodeSite().Destination().FileName); };
  Start();
  // The 2 is the first digit of the year that follows the name.
  EXPECT_THAT(fileName(), StartsWith("brask_test_2"));
  LogWarning(u"first");

  EXPECT_TRUE(SetLogFileLocation(shared.Path(), u"Shared"));
  RollAndLogWarning(u"second");
  EXPECT_THAT(fileName(), StartsWith("Shared_2"));

  // An empty folder changes the name but not the place: GetLogFolder returns an empty text, yet
  // "third" is found in the shared folder below.
  EXPECT_TRUE(SetLogFileLocation({}, u"Other"));
  EXPECT_EQ(GetLogFolder(), u"");
  RollAndLogError(u"third");
  EXPECT_THAT(fileName(), StartsWith("Other_2"));

  FinalizeCodeSiteInterface();
  RollAndLogWarning(u"unheard");
  EXPECT_FALSE(CodeSite().Destination().Active);
  // The two messages lie in two files, Shared_ and Other_, so their order is left open.
  EXPECT_THAT(test::ReadLogMessages(shared.Path()),
              UnorderedElementsAre("WARNING second", "ERROR third"));

  Start();
  LogInfo(u"again");
  EXPECT_THAT(fileName(), StartsWith("brask_test_2"));
  EXPECT_THAT(test::ReadLogMessages(fFolder.Path()), ElementsAre("WARNING first", "INFO again"));
}

TEST_F(Logging, RollsAndColoursDoNotDisturbOtherThreads) {
  constexpr int kRounds = 300;
  Start();
  // This thread keeps renaming and rolling the log file and writes coloured messages, while the
  // main thread writes plain ones. The empty folder keeps all files in fFolder.
  std::thread other([] {
    for (int i = 0; i < kRounds; ++i) {
      SetLogFileLocation({}, i % 2 == 0 ? u"A" : u"B");
      RollLogFileName();
      LogProgrammerError(u"p");
    }
  });
  for (int i = 0; i < kRounds; ++i) RollAndLogError(u"e");
  other.join();

  const auto messages = test::ReadLogMessages(fFolder.Path());
  // The counts are exact, so a message that is lost, doubled or given the other thread's colour
  // fails the test.
  EXPECT_THAT(messages, Contains("ERROR e").Times(kRounds));
  EXPECT_THAT(messages, Contains("ERROR/#FF0000 Programmer Error·p").Times(kRounds));
}

TEST_F(Logging, TestingLogIsADailyUtf16File) {
  EXPECT_THAT(Utf8(TestingLogFileName(u".testing.log")),
              StartsWith(Utf8(DefaultLogFolder()) + "brask_test.testing."));
  EXPECT_EQ(GetLogFolder(), DefaultLogFolder());

  SetLogFolder(fFolder.Path());
  LogToTestingLog(u"kind", u"Where", u"téxt");
  const auto names = platform::ListFiles(fFolder.Path(), u"*");
  ASSERT_EQ(names.size(), 1U);
  // Only the length is compared, so 180529 stands for any six-digit date; the 1 taken off is the
  // literal's closing zero.
  EXPECT_EQ(names[0].size(), std::size("brask_test.testing.180529.log") - 1);
  const std::string bytes = test::ReadBytes(fFolder.Path(names[0]));
  EXPECT_THAT(Utf8(platform::Utf16FromBytes(bytes)),
              AllOf(StartsWith("\uFEFF2"), EndsWith("\t(kind)\tWhere\ttéxt\r\n")));
}

TEST_F(Logging, HooksSurroundEachWriteAlsoWhenItFails) {
  // Being static, the string can be used by hooks that capture nothing; it is cleared because it
  // would outlive a repeated run.
  static std::string calls;
  calls.clear();
  LogFileWriteHooks.before = [] { calls += '('; };
  LogFileWriteHooks.after = [] { calls += ')'; };
  SetLogFolder(fFolder.Path(u"missing"));
  WriteTestingLogLine(u"a", u"b", u"c");
  EXPECT_EQ(calls, "()");
  // AppendToLog tries three times before giving up, with the hooks around each try: one pair from
  // the line above plus three makes four. The append that succeeds below adds one pair and clears
  // the last error.
  AppendToLog(fFolder.Path(u"missing\\x.log"), u"lost");
  EXPECT_EQ(calls, "()()()()");
  EXPECT_THAT(Utf8(AppendToLogLastError()), HasSubstr("x.log"));
  AppendToLog(fFolder.Path(u"x.log"), u"kept");
  LogFileWriteHooks.before = LogFileWriteHooks.after = nullptr;

  EXPECT_EQ(calls, "()()()()()");
  EXPECT_EQ(AppendToLogLastError(), u"");
  EXPECT_THAT(Utf8(StringLoadFromFile(fFolder.Path(u"x.log"))), EndsWith(" kept\r\n"));
}

TEST(ClientText, KeepsTwoHundredCharactersAndMarksTheCut) {
  const std::u16string exact(kLoggedClientTextLength, u'a');
  // The emoji takes two UTF-16 units, and the limit falls between them. Half a pair would be
  // invalid text, so the whole character is dropped and the result is one unit shorter than the
  // limit.
  const std::u16string pairAtCut =
      std::u16string(kLoggedClientTextLength - 1, u'a') + u"\U0001F600z";
  const struct {
    std::u16string text;
    std::u16string logged;
  } cases[] = {
      {u"", u""},
      {exact, exact},
      {exact + u"b", exact + std::u16string(kCutMark)},
      {pairAtCut, std::u16string(kLoggedClientTextLength - 1, u'a') + std::u16string(kCutMark)},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientText(c.text), c.logged) << c.text.size();
}

}  // namespace
