#include <chrono>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "Brask/ucTime.h"
#include "Configured.h"
#include "QuorlsMap/QuorlsMap.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "services/vlSharedLog.h"
#include "services/vlcfg_Runner.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlxpGlobal.h"
#include "services/vlxpUtilsFiles.h"
#include "services/webPrologue.h"
#include "services/webSysMsg.h"
#include "support/Roles.h"

namespace {

using namespace services;
using namespace std::chrono_literals;
using enum TvlSessionNumberLocation;
using platform::Concat;
using platform::FileExists;
using platform::Utf8;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

class Settings : public test::Configured {
 protected:
  void SetRunner(const std::string& setting, const std::string& value) const {
    SetNetworkInfo("<LocalMachine><Runners><Runner id='other'><" + setting +
                   " value='7'/></Runner>"
                   "<Runner id='main'><" +
                   setting + " value='" + value + "'/></Runner></Runners></LocalMachine>");
  }
};

using CoverFiles = test::Configured;
using Folders = test::Configured;
using Report = test::Configured;
using SharedFiles = test::Configured;

TEST_F(Settings, OfTheSampleConfigurationLoadWithoutAWarning) {
  const RunnerIdentity runner = GetRunnerID(platform::ModuleFileName());
  EXPECT_EQ(Concat(runner.id, runner.ordinal, runner.loggingLevel),
            u"main1warning,error,exception");
  EXPECT_EQ(GetDefaultAppID(), u"demo");
  EXPECT_EQ(GetRunnerTimeoutSec(), 5);
  EXPECT_EQ(GetRunnerUploadMaxFileSize(u"main"), 65536 * 1024);
  EXPECT_EQ(GetRunnerUploadFolder(u"main"), config.DataPath(u"uploads\\"));
  EXPECT_EQ(GetRunnerDelayMS(u"main"), 0);
  EXPECT_EQ(GetRunnerForcesThisAppID(u"main") + GetRunnerAdvancedFlags(u"main"), u"");
  EXPECT_EQ(ErrorLogFolderReset(u"main"), 1);
  EXPECT_EQ(GetVLTemp(), config.DataPath());
  EXPECT_EQ(GetIPCFolder(), config.DataPath(u"vlIPC\\"));
  EXPECT_EQ(GetConnLayerSharedLogFolder(), config.DataPath(u"vlLogs\\"));
  EXPECT_EQ(FindHttpServerID(u"Microsoft-IIS/10.0").value, u"iis");
  for (const auto* appID : {u"demo", u"stopped"}) {
    EXPECT_EQ(AppIDToSessionCookieNameEx(appID).mode, vlsnlURL);
  }
  LoadHttpServerSettings(u"iis");
  EXPECT_THAT(log.Messages(), ElementsAre());
}

TEST_F(Settings, GiveTheDefaultAndSayWhatIsMissing) {
  SetNetworkInfo("<A x='1'/>");
  EXPECT_EQ(ReadNetworkInfoValue(u"A", u"x", u"d").value, u"1");
  const TextResult missing = ReadNetworkInfoValue(u"A", u"y", u"d");
  EXPECT_EQ(missing.value, u"d");
  EXPECT_EQ(missing.errorText, u"y not found.");
  EXPECT_EQ(ReadNetworkInfoValue(u"A", u"y", u"d", true).errorText, u"");

  SetCentralInfo("<HubProcess><DefaultAppID value='Demo'/></HubProcess>");
  EXPECT_EQ(GetDefaultAppID(), u"demo");
  SetCentralInfo("");
  EXPECT_EQ(GetDefaultAppID(), u"appvers");
  EXPECT_EQ(GetRunnerTimeoutSec(), 45);
  EXPECT_THAT(log.Messages(),
              ElementsAre("WARNING HubProcess/DefaultAppID not found.value not found."));
}

TEST_F(Settings, NameAndActivateKeyedFiles) {
  const auto activate = [] {
    auto map = quorl::TQuorlsMap::CreateForBranch(kConfigBranch);
    const ActivatedKey activated = ActivateCentralInfo(&map);
    EXPECT_EQ(activated.key, &map.QuorlKeys(0));
    return std::pair(activated.fileName, activated.loaded);
  };
  const std::u16string file = config.Path(test::kCentralInfoFile);
  EXPECT_EQ(activate(), std::pair(file, true));
  config.Write(test::kCentralInfoFile, "<Other/>");
  EXPECT_EQ(activate(), std::pair(file, false));
  EXPECT_EQ(GetKeyedFileName(kConfigBranch, kKeyGroup, u"CentralInfo").value, file);

  RemoveKey("CentralInfo");
  EXPECT_THROW(activate(), quorl::EQuorlException);
  EXPECT_THROW(GetDefaultAppID(), quorl::EQuorlException);
  EXPECT_THAT(Utf8(GetKeyedFileName(kConfigBranch, kKeyGroup, u"CentralInfo").errorText),
              HasSubstr("Error accessing key"));
}

TEST_F(Settings, FindTheRunnerAmongTheActiveOnes) {
  SetNetworkInfo(R"(<Variables begin="{" end="}"><Var name="bin" value="C:\Bin"/></Variables>
      <Runner id="off" active="FALSE" filespec="c:\bin\b.dll"/>
      <Runner id="a" active="no" filespec="c:\bin\a.dll"/>
      <X><Runner id="b" filespec="{bin}\B.dll"><Y><LoggingLevel value="all"/></Y></Runner></X>)");
  const auto find = [](std::u16string_view file) {
    const RunnerIdentity r = GetRunnerID(file);
    return Utf8(Concat(r.id, u' ', r.ordinal, u' ', r.loggingLevel, u' ', r.errorText));
  };
  EXPECT_EQ(find(u"c:\\bin\\a.dll"), "a 1 none ");
  EXPECT_EQ(find(u"c:\\BIN\\b.DLL"), "b 2 all ");
  EXPECT_EQ(find(u"X.dll"), " 16 none [1] No Runner id for x.dll in NetworkInfo file.");
  EXPECT_THAT(log.Messages(),
              ElementsAre("ERROR RunnerID not found for x.dll", StartsWith("WARNING [1] No")));

  config.Write(test::kNetworkInfoFile, "<Other/>");
  EXPECT_THAT(find(u"x"), StartsWith(" 16 none [2]\tUnable to load"));
  RemoveKey("NetworkInfo");
  EXPECT_THAT(find(u"x"), StartsWith(" 16 none [4]\t"));
  EXPECT_THAT(Utf8(FindHttpServerID(u"x").errorText), StartsWith("[4]\t"));
  EXPECT_TRUE(GetRunnerRequestValidation(u"main"));
}

TEST_F(Settings, FindTheHttpServerByTheStartOfItsName) {
  SetNetworkInfo(
      "<HttpServer id='blank'/><HttpServer id='a' nameStartsWith='Ab'/>"
      "<HttpServer id='b' nameStartsWith='A'/>");
  EXPECT_EQ(FindHttpServerID(u"Abc").value, u"a");
  EXPECT_EQ(FindHttpServerID(u"AB").value, u"b");
  EXPECT_EQ(FindHttpServerID(u"xA").errorText,
            u"[1] No HttpServer id for xA in " + config.Path(test::kNetworkInfoFile) + u" file.");
  EXPECT_THAT(log.Messages(), ElementsAre(StartsWith("WARNING FindHttpServerID·[1]")));
}

TEST_F(Settings, OfARunnerStayWithinTheirRanges) {
  using Case = std::pair<std::string, int32_t>;
  for (const auto& [text, ms] : {Case{"250", 250}, {"-5", 0}, {"99999", 5000}, {"abc", 0}}) {
    SetRunner("DelayMS", text);
    EXPECT_EQ(GetRunnerDelayMS(u"main"), ms) << text;
  }
  for (const auto& [text, bytes] : {Case{"250", 256000},
                                    {"abc", 102400},
                                    {"0", 0},
                                    {"2097151", 2147482624},
                                    {"2097152", INT32_MAX},
                                    {"4194305", INT32_MAX},
                                    {"99999999999999999", INT32_MAX},
                                    {"99999999999999999999", INT32_MAX},
                                    {" +123456789012345678901234567890", INT32_MAX},
                                    {"-99999999999999999999", INT32_MIN},
                                    {"99999999999999999999x", 102400}}) {
    SetRunner("UploadMaxFileSizeKB", text);
    EXPECT_EQ(GetRunnerUploadMaxFileSize(u"main"), bytes) << text;
  }
  EXPECT_TRUE(GetRunnerRequestValidation(u"main"));
  SetRunner("RequestValidation", "True");
  EXPECT_FALSE(GetRunnerRequestValidation(u"main"));
}

TEST_F(Settings, GiveAnUploadFolderEvenWhenItCannotBeCreated) {
  SetRunner("UploadFolder", "");
  EXPECT_EQ(GetRunnerUploadFolder(u"main"), brask::GetTempFolder());
  config.WriteData(u"file", "");
  SetRunner("UploadFolder", Data(u"file\\up"));
  EXPECT_EQ(GetRunnerUploadFolder(u"main"), config.DataPath(u"file\\up\\"));
  EXPECT_THAT(log.Messages(),
              ElementsAre("WARNING  Runner cannot create upload folder: " + Data(u"file\\up\\")));
}

TEST_F(Settings, TellWhetherTheErrorLogFolderIsWritable) {
  const std::u16string folder = config.DataPath(u"probed");
  EXPECT_TRUE(TestFolderWritable(folder).value);
  EXPECT_THAT(platform::ListFiles(folder, u"*"), ElementsAre());

  config.WriteData(u"file", "");
  SetRunner("ErrorLogFolder", Data(u"file\\log"));
  EXPECT_EQ(ErrorLogFolderReset(u"main"), 0);
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING ErrorLogFolderReset·" + Data(u"file\\log") +
                                          " does not exist and cannot be created by the runner."));

  // Rights do not stop every account, but a folder whose name leaves no room for a file's does.
  std::u16string full = folder;
  for (const size_t length : {200, 8}) {
    const std::u16string step = u'\\' + std::u16string(length, u'x');
    while (platform::CreateFolders(full + step)) full += step;
  }
  const Result<bool> writable = TestFolderWritable(full);
  EXPECT_FALSE(writable.value);
  EXPECT_THAT(Utf8(writable.errorText), HasSubstr(" regarding " + Utf8(full) + "\\RunnerIOTest"));
}

TEST_F(Settings, TellWhereAnApplicationKeepsItsSession) {
  const auto app = [](const std::string& appID, const std::string& location) {
    return "<VelmorApp appID='" + appID + "'><SessionNumberLocation value='" + location + "'/>" +
           (appID == "bare" ? "" : "<SessionCookieName value='sId'/>") + "</VelmorApp>";
  };
  SetCentralInfo(app("fixed", "CookieFixedDomain") + app("vary", "CookieVaryDomain") +
                 app("own", "Advanced") + app("lower", "advanced") + app("bare", "Advanced"));
  const struct {
    std::u16string_view appID, name;
    TvlSessionNumberLocation mode;
  } cases[] = {
      {u"-Fixed", u"SID", vlsnlCookieFixedDomain},
      {u"vary", u"SID", vlsnlCookieVaryDomain},
      {u"own", u"SID", vlsnlAdvanced},
      {u"lower", u"", vlsnlURL},
      {u"r", u"", vlsnlURL},
      {u"bare", u"", vlsnlAdvanced},
      {u"Gone", u"", vlsnlURL},
  };
  for (const auto& c : cases) {
    const SessionCookie cookie = AppIDToSessionCookieNameEx(c.appID);
    EXPECT_EQ(cookie.name, c.name);
    EXPECT_EQ(cookie.mode, c.mode);
  }
  EXPECT_THAT(
      log.Messages(),
      ElementsAre("WARNING AppIDToSessionCookieNameEx·bare·SessionCookieName not found. value "
                  "not found with XPath of SessionCookieName",
                  "WARNING AppIDToSessionCookieNameEx·gone·AppID [gone] not found."));

  auto map = quorl::TQuorlsMap::CreateForBranch(kConfigBranch);
  quorl::TQuorlXmlDoc* doc = ActivateKeyedDoc(map, kCentralInfo);
  EXPECT_EQ(AppIDToSessionCookieNameEx(u"r", doc, doc->Root()->Nodes(0)).mode,
            vlsnlCookieFixedDomain);
}

TEST_F(Report, ListsTheConfiguration) {
  const std::u16string expected = Concat(
      u"<h4>Configuration</h4><ul><li>SharedLogFolder = ", config.DataPath(u"vlLogs\\"),
      uR"(</li><li><a href="https://velmor.example/" target="_blank">QuorlsMap</a> Root Folder = )",
      config.Path(), u"</li><li> Branch Keybox = ", config.Path(test::kKeyboxFile),
      u"</li><li> DefaultMapContext = </li><li> Key2File Velmor CentralInfo = ",
      config.Path(test::kCentralInfoFile), u"</li><li> Key2File Velmor NetworkInfo = ",
      config.Path(test::kNetworkInfoFile), u"</li><li> Key2File Velmor SystemMessages = ",
      config.Path(test::kSystemMessagesFile),
      u"</li><li> Runner ID = main</li><li> Logging Level = warning,error,exception</li>"
      u"<li>ServerProfileID name=\"defprofile\" status = found.</li><li> HttpServer ID = iis</li>"
      u"<li>ErrorLogFolder = ",
      config.DataPath(u"errors"), u"</li><li>RequestValidation = True</li><li>UploadFolder = ",
      config.DataPath(u"uploads\\"),
      u"<li>Upload Max Filesize = 65536 kbytes</li><li>RunnerTimeoutSec = 5</li>"
      u"<li>SessionDigits = 9</li><li>SessionFolder = ",
      config.DataPath(u"sessions"), u"</li><li>SessionLifeMinutes = 30</li></ul>");
  EXPECT_EQ(AddEchoQuorlString(u"Microsoft-IIS/10.0"), expected);
}

TEST_F(Report, ShowsFaultsAndEscapesWhatItShows) {
  const std::string red = R"(<span style="color:red;font-weight:700">)";
  SetNetworkInfo("");
  SetCentralInfo("<Sessions><SessionDigits value='&lt;b>'/></Sessions>");
  EXPECT_THAT(Utf8(AddEchoQuorlString(u"<script>")),
              AllOf(HasSubstr("<li> Runner ID = <br />" + red + "WARNING:</span> [1] No Runner"),
                    HasSubstr("status =  " + red + "not found</span>.<br /></li>"),
                    HasSubstr("No HttpServer id for &lt;script&gt; in"),
                    HasSubstr("<li>ErrorLogFolder = <li>Velmor Config Warnings = LocalMachine/"),
                    HasSubstr("SessionDigits = &lt;b&gt;</li>")));

  config.Write(test::kNetworkInfoFile, "<Other/>");
  EXPECT_THAT(Utf8(AddEchoQuorlString(u"")), HasSubstr("not found</span>.<br />Unable to load"));
  RemoveKey("NetworkInfo");
  EXPECT_THAT(Utf8(AddEchoQuorlString(u"")), AllOf(StartsWith("<ul><li>Exception: "),
                                                   Not(HasSubstr("\"")), EndsWith("</li></ul>")));
}

TEST_F(CoverFiles, AreWrittenAndReadBack) {
  const std::u16string file = CoverPageInfoFileName(u"demo");
  EXPECT_EQ(file, config.DataPath(u"covers\\demo\\VLCoverPageInfo-demo.xml"));
  const auto at = platform::EncodeDateTime({2024, 3, 5, 13, 7, 9});
  ASSERT_TRUE(SetCoverPageInfo(file, at, u"15", u"<é> & \"b\"", true).value);
  EXPECT_EQ(test::ReadBytes(file),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<?xml-stylesheet type=\"text/xsl\" "
            "href=\"https://velmor.example/qmdesign/css/QuorlsMap.xsl\"?>\r\n"
            "<CoverPageInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation="
            "\"https://velmor.example/xsd/cv004/VelmorCoverPageInfo200608.xsd\">\r\n"
            "  <CoveredOnAt value=\"05-Mar-2024 13:07:09\"/>\r\n"
            "  <ExpectedMinutes value=\"15\"/>\r\n"
            "  <Reason value=\"&lt;é&gt; &amp; &quot;b&quot;\"/>\r\n"
            "  <AdminAccessAllowed value=\"true\"/>\r\n"
            "</CoverPageInfo>\r\n");

  const CoverPageInfo info = GetCoverPageInfo(u"-demo");
  EXPECT_TRUE(info.found && info.adminAccessAllowed);
  EXPECT_EQ(info.fileName, file);
  EXPECT_EQ(info.coveredOnAt, at);
  EXPECT_EQ(info.expectedMinutes, 15);
  EXPECT_EQ(info.reason, u"<é> & \"b\"");
  EXPECT_THAT(log.Messages(), ElementsAre(EndsWith("AppID contained leading dash. -demo")));

  const CoverPageInfo bare = GetCoverPageInfo(u"x", config.WriteData(u"c.xml", "<CoverPageInfo/>"));
  EXPECT_TRUE(bare.found && !bare.adminAccessAllowed);
}

TEST_F(CoverFiles, ReportEachFailure) {
  const std::u16string other = config.WriteData(u"other.xml", "<Other/>");
  EXPECT_FALSE(GetCoverPageInfo(u"demo").found);
  EXPECT_FALSE(GetCoverPageInfo(u"demo", other).found);
  RemoveKey("CoverPageInfo");
  EXPECT_EQ(CoverPageInfoFileName(u"demo"), u"");
  EXPECT_FALSE(GetCoverPageInfo(u"demo").found);
  const Result<bool> saved = SetCoverPageInfo(other + u"\\c.xml", {}, u"", u"", false);
  EXPECT_FALSE(saved.value);
  EXPECT_THAT(Utf8(saved.errorText), HasSubstr("c.xml"));
  EXPECT_THAT(log.Messages(),
              ElementsAre(StartsWith("WARNING GetCoverPageInfo: File not found: "),
                          StartsWith("ERROR Unable to load"),
                          StartsWith("WARNING CoverPageInfo for demo·Error accessing"),
                          "ERROR SetCoverPageInfo", HasSubstr("c.xml")));
}

TEST(DDMMMYYYYToDateTime, ReadsWhatItCan) {
  const auto read = [](auto text) { return platform::DecodeDateTime(DDMMMYYYYToDateTime(text)); };
  EXPECT_EQ(read(u"31-Dec-1999 23:59:58"), (platform::DateTimeParts{1999, 12, 31, 23, 59, 58}));
  EXPECT_EQ(read(u"05-xyz-2024 13:07:xx"), (platform::DateTimeParts{2024, 1, 5, 13, 7, 0}));
  EXPECT_THROW(read(u"30-Feb-2024 13:07:09"), platform::EConvertError);

  const platform::DateTime before = brask::NowUTC();
  const platform::DateTime time = DDMMMYYYYToDateTime(u"5-Mar-2024 13:07:09");
  EXPECT_TRUE(before <= time && time <= brask::NowUTC());
}

TEST_F(Folders, FallBackOnTheTemporaryFolderAndAreKept) {
  config.Replace(test::kNetworkInfoFile, R"({Home}\data\vlIPC)", R"({Unknown}\x)");
  config.Replace(test::kNetworkInfoFile, R"(<SharedLogFolder )", "<Other ");
  config.Replace(test::kKeyboxFile, R"(folder="{Home}\data")", R"(folder="{Home}\data\t")");
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(GetIPCFolder(), config.DataPath(u"t\\vlIPC\\"));
    EXPECT_EQ(GetConnLayerSharedLogFolder(), config.DataPath(u"t\\vlLogs\\"));
    EXPECT_EQ(GetVLTemp(), config.DataPath(u"t\\"));
    config.Write(test::kKeyboxFile, "");
  }
  EXPECT_THAT(platform::ListFolders(GetVLTemp()),
              testing::UnorderedElementsAre(u"vlIPC", u"vlLogs"));
  EXPECT_THAT(log.Messages(), ElementsAre(StartsWith("WARNING GetConnLayerSharedLogFolder·")));
}

TEST_F(Folders, ComeFromTheEnvironmentWithoutAKey) {
  RemoveKey("VLTemp");
  const test::ScopedEnvironment temp(u"TEMP", config.DataPath(u"temp"));
  const test::ScopedEnvironment none(u"VLTEMP", u"");
  EXPECT_EQ(GetVLTemp(), config.DataPath(u"temp\\"));

  FinalizeServices();
  const std::u16string file = config.WriteData(u"file", "");
  const test::ScopedEnvironment vlTemp(u"VLTEMP", file);
  EXPECT_EQ(GetVLTemp(), file + u"\\");
  EXPECT_THAT(log.Messages(),
              ElementsAre(StartsWith("WARNING GetVLTemp·"), StartsWith("WARNING"),
                          "ERROR GetVLTemp: Could not create directory: " + Utf8(file)));
}

TEST_ROLE(LogSomething) {
  brask::InitializeCodeSiteInterface();
  InitializeServices();
  brask::LogWarning(u"something");
  brask::FinalizeCodeSiteInterface();
}

TEST_F(Folders, TakeTheSharedLog) {
  ASSERT_EQ(test::StartRole(u"LogSomething")->Wait(), 0);
  const std::u16string folder = config.DataPath(u"vlLogs\\");
  EXPECT_EQ(platform::ListFiles(folder, u"VelmorSharedLog_*.csl").size(), 1U);
  EXPECT_THAT(test::ReadLogMessages(folder), ElementsAre("WARNING something"));
}

TEST_F(SharedFiles, HaveTheirNames) {
  EXPECT_EQ(IPCFileBaseName(4711, 3, 33, 17), config.DataPath(u"vlIPC\\http-4711-3-33-17"));
  EXPECT_EQ(IPCOutFileName(u"demo", 17), config.DataPath(u"vlIPC\\http-demo-0-17.out"));
  EXPECT_EQ(Go2PIDFileName(u"s", u"123", u"demo"), u"s\\applink\\123_demo.go2pid");
}

TEST_F(SharedFiles, CountHeartbeatsAndPruneStaleOnes) {
  const auto beat = [&](std::u16string_view name, std::chrono::seconds offset) {
    std::u16string file = config.WriteData(Concat(u"vlIPC\\heartbeat-", name, u".beat"), "");
    platform::SetFileWriteTime(file, std::chrono::system_clock::now() + offset);
    return file;
  };
  const auto live = beat(u"demo-1", -30s);
  const auto old = beat(u"demo-old", -120s);
  const auto future = beat(u"demo-future", 180s);
  beat(u"demo-2-1", 0s);
  beat(u"other-1", -120s);
  EXPECT_EQ(CountRunning(u"demo", false), 4);
  EXPECT_EQ(CountRunning(u"demo", true), 2);
  EXPECT_TRUE(FileExists(live) && !FileExists(old) && !FileExists(future));
  EXPECT_EQ(CountRunning(u"other", false), 1);

  platform::RemoveFolderTree(GetIPCFolder());
  EXPECT_THROW(CountRunning(u"demo", true), platform::EOSError);
}

TEST_ROLE(Application) { test::AwaitParent(); }

TEST_F(SharedFiles, TieASessionToAProcessWhileThatRuns) {
  const auto lookUp = [&] { return Go2PIDfromFile(config.DataPath(), u"1", u"demo"); };
  EXPECT_EQ(lookUp(), 0U);

  const auto application = test::StartRole(u"Application");
  const uint32_t pid = application->Pid();
  const std::string bytes(reinterpret_cast<const char*>(&pid), sizeof pid);
  const auto write = [&](std::string_view b) {
    return config.WriteData(u"applink\\1_demo.go2pid", b);
  };
  const std::u16string file = write(bytes.substr(0, 3));
  EXPECT_EQ(lookUp(), 0U);
  EXPECT_FALSE(FileExists(file));

  write(bytes + "more");
  EXPECT_EQ(lookUp(), pid);
  EXPECT_TRUE(FileExists(file));
  application->Kill();
  EXPECT_EQ(lookUp(), 0U);
  EXPECT_FALSE(FileExists(file));
}

}  // namespace
