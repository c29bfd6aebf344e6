#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Brask/ucFile.h"
#include "Brask/ucSystem.h"
#include "Brask/ucTime.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "support/Fixtures.h"

namespace {

using namespace brask;
using namespace platform;
using namespace std::literals;
using namespace testing;

class Files : public Test {
 protected:
  test::TempFolder fFolder;
  const std::u16string fName = fFolder.Path(u"file");
};

TEST_F(Files, AreReadByTheirMark) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"\xFF\xFE", ""},
      {"\xFF\xFEx\0\xAC\x20!"sv, "x€"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBFé", "é"},
      {"é日本\uFFFD", "é日本\uFFFD"},
      {"caf\xE9 x", "caf? x"},
      {"\xFF", "?"},
  };
  for (const auto& [bytes, text] : cases) {
    fFolder.Write(u"file", bytes);
    EXPECT_EQ(Utf8(StringLoadFromFile(fName)), text);
    EXPECT_EQ(Utf8(StringLoadFromFileDef(fName, u"default")), text);
    EXPECT_EQ(UTF8StringLoadFromFile(fName), text);
    EXPECT_EQ(UTF8StringLoadFromFileDef(fName, "default"), text);
  }
  EXPECT_EQ(UTF8TextOfFileBytes("\xEF\xBB\xBF\xE9"), "\xE9");
  EXPECT_EQ(TextOfFileBytes("\xEF\xBB\xBF\xE9"), u"\uFFFD");
}

TEST_F(Files, MissingOnesGiveTheDefault) {
  CreateFolders(fFolder.Path(u"folder"));
  for (const auto& name : {fName, fFolder.Path(u"no\\file"), fFolder.Path(u"folder")}) {
    const test::LogCapture log;
    EXPECT_EQ(StringLoadFromFile(name), u"");
    EXPECT_EQ(UTF16StringLoadFromUTF16File(name), u"");
    EXPECT_EQ(StringLoadFromFileDef(name, u"default"), u"default");
    EXPECT_EQ(UTF8StringLoadFromFileDef(name, "default"), "default");
    EXPECT_EQ(UTF8StringLoadFromFile(name), "");
    EXPECT_THAT(log.Messages(), ElementsAre("WARNING File not found: " + Utf8(name)));
  }
}

TEST_F(Files, OneHeldByAWriterIsUnreadableAndUnwritable) {
  const test::LogCapture log;
  FileStream writer(fName, FileMode::Create, FileShare::Read);
  writer.WriteBuffer("..x\0"sv);

  EXPECT_THROW(StringLoadFromFile(fName), EFileStreamError);
  EXPECT_THROW(AppendStringToFileUTF16(fName, u"y"), EFileStreamError);
  EXPECT_EQ(UTF16StringLoadFromUTF16File(fName), u"x");
  EXPECT_EQ(StringLoadFromFileDef(fName, u"default"), u"");
  EXPECT_EQ(UTF8StringLoadFromFileDef(fName, "default"), "");
  EXPECT_THAT(log.Messages(), ElementsAre("ERROR StringLoadFromFileDef", StartsWith("EXCEPTION"),
                                          "ERROR UTF8StringLoadFromFile", StartsWith("EXCEPTION")));
}

TEST_F(Files, OneOfTwoGigabytesIsRefused) {
  const test::LogCapture log;
  FileStream(fName, FileMode::Create, FileShare::Read).SetSize(int64_t{1} << 31);
  EXPECT_THROW(StringLoadFromFile(fName), EReadError);
  EXPECT_THAT(
      log.Messages(),
      ElementsAre("WARNING StringLoadFromFileAStream.Size 2147483648 greater than 2147483647"));
}

TEST_F(Files, GetOneMarkAtTheirStart) {
  AppendStringToFileUTF16(fName, u"a");
  AppendStringToFileUTF16(fName, u"€");
  EXPECT_EQ(test::ReadBytes(fName), "\xFF\xFE\x61\0\xAC\x20"sv);
  WriteStringToFileUTF16(fName, u"");
  EXPECT_EQ(test::ReadBytes(fName), "\xFF\xFE");
  // A file that is there but empty has no mark yet, and would never be read as UTF-16.
  fFolder.Write(u"file", "");
  AppendStringToFileUTF16(fName, u"b");
  EXPECT_EQ(test::ReadBytes(fName), "\xFF\xFE\x62\0"sv);
  WriteStringToFileUTF8(fName, "x", true);
  AppendStringToFileUTF8(fName, "y", true);
  EXPECT_EQ(test::ReadBytes(fName), "\xEF\xBB\xBFxy");
  WriteStringToFileUTF8(fName, "z", false);
  EXPECT_EQ(test::ReadBytes(fName), "z");
  EXPECT_THROW(WriteStringToFileUTF8(fFolder.Path(u"no\\file"), "z", false), EFileStreamError);
}

TEST(FileNames, TempFolderIsTheFirstThatIsSet) {
  const test::ScopedEnvironment temp(u"TEMP", u"");
  const test::ScopedEnvironment tmp(u"TMP", u"");
  EXPECT_EQ(GetTempFolder(), GetWindowsTempPath());
  SetEnvironmentValue(u"TMP", u"C:\\tmp\\");
  EXPECT_EQ(GetTempFolder(), u"C:\\tmp\\");
  SetEnvironmentValue(u"TEMP", u"C:\\temp");
  EXPECT_EQ(GetTempFolder(), u"C:\\temp\\");
}

TEST(FileNames, TemplatesGetAPlaceholderAndAFolder) {
  const test::ScopedEnvironment temp(u"TEMP", u"T:\\5%");
  const std::pair<std::u16string_view, std::string_view> cases[] = {
      {u"", R"(T:\5%%\tmp%d.tmp)"},
      {u"report", R"(T:\5%%\report%d.tmp)"},
      {u"x\\report_x.txt", R"(T:\5%%\x\report_%dx.txt)"},
      {u"c:a_b_.log", "c:a_b_%d.log"},
      {u"\\x%d", "\\x%d"},
      {uR"(\\server\share\x)", R"(\\server\share\x%d.tmp)"},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(Utf8(MakeNumberedFileTemplate(name)), format);
}

TEST_F(Files, NumberedNamesFindAFreeNumber) {
  const std::u16string format = fFolder.Path(u"n%d%%");
  for (int n = 1; n <= 20; ++n) {
    ASSERT_EQ(UniqueNumberedFileName(format), fFolder.Path(Concat(u'n', n, u'%')));
    fFolder.Write(Concat(u'n', n, u'%'), "");
  }
  for (const int n : {22, 23, 24, 26, 32}) {
    fFolder.Write(Concat(u'n', n, u'%'), "");
    EXPECT_FALSE(FileExists(UniqueNumberedFileName(format))) << n;
  }
  EXPECT_THROW(UniqueNumberedFileName(fFolder.Path(u"n1%%")), EConvertError);
}

TEST(System, AnswersForThisProcessAndThread) {
  EXPECT_TRUE(IsProcessRunning(GetCurrentPID()));
  EXPECT_EQ(GetProcessRunState(0), RunState::NotRunning);
  // A start that lies "ahead" was taken before the count wrapped.
  EXPECT_GE(TicksSince(GetTickCountMS() + 0x40000000), 0xC0000000);

  SetSystemErrorCode(0);
  EXPECT_EQ(LastErrorText(), u"");
  SetSystemErrorCode(2);
  const std::u16string text = LastErrorText();
  EXPECT_EQ(text, u"2: " + SystemErrorText(2));
}

}  // namespace
