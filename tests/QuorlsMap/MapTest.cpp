#include "QuorlsMap/QuorlsMapReads.h"
#include "QuorlsMap/Support.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Process.h"

namespace quorl {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using enum TKeyboxUsed;
using enum TLocalKeyboxLocation;
using enum TUserNameUsage;

std::string Keybox(const std::string& keys, const std::string& base = "base") {
  return "<?xml version='1.0'?><QMKeybox><Variables begin='{' end='}'><Var name='base' value='" +
         base + "'/></Variables><KeyGroups><KeyGroup name='Other'/><KeyGroup name='G'><Keys>" +
         keys + "</Keys></KeyGroup></KeyGroups></QMKeybox>";
}

std::string ContextFile(const std::string& root, const std::string& context) {
  return "<" + root + "><DefaultContext value='" + context + "'/></" + root + ">";
}

// A root folder with the branch A\B, and a folder for the local keybox.
struct Map : testing::Test {
  Map() { map.SetLocalKeyboxLocation(klCustom, tree.Path(u"local\\")); }

  std::u16string Write(std::u16string_view name, std::string_view bytes) {
    std::u16string fullName = tree.Write(name, bytes);
    map.Reset();
    return fullName;
  }
  void WriteBranchKeys(const std::string& keys) { Write(u"A\\B\\QMKeybox.xml", Keybox(keys)); }

  // The key K names a file with the root R, which does not exist yet.
  std::u16string AddFileKey() {
    std::u16string fileName = tree.Path(u"data\\sub\\k.xml");
    WriteBranchKeys("<Key2File name='K' filename='" + Utf8(fileName) + "'/>");
    return fileName;
  }
  TQuorlKey& Activate(TContextUsage usage = cxNone) {
    return map.ActivateKey(u"G", u"K", usage, usrNone, u"R");
  }

  test::TempFolder tree;
  test::ScopedEnvironment root{u"QuorlsMap", tree.Path()};
  test::ScopedEnvironment user{u"USERNAME", u"ann"};
  TQuorlsMap map = TQuorlsMap::CreateForBranch(u"\\A\\B");
};

const std::u16string kEntryK =
    uR"(/QMKeybox/KeyGroups/KeyGroup[@name="G"]/Keys/Key2File[@name="K"] )";

TEST_F(Map, TheLocalKeyboxWinsAndEachHasItsOwnVariables) {
  WriteBranchKeys(
      "<Key2Folder name='Both' folder='branch'/><Key2File name='Both' filename='{base}.xml'/>");
  Write(u"local\\QMKeybox.xml", Keybox("<Key2Folder name='Both' folder='{base}\\x'/>", "mine"));

  EXPECT_EQ(map.KeyedFolder(u"G", u"Both", cxOptional, usrNone), u"mine\\x");
  EXPECT_EQ(map.LastKeyedDetail().KeyBoxUsed, kuLocalKeybox);
  EXPECT_EQ(map.KeyedFileName(u"G", u"Both", cxOptional, usrNone), u"base.xml");
  EXPECT_EQ(map.LastKeyedDetail().KeyBoxUsed, kuBranchKeybox);
  EXPECT_EQ(map.KeyedValue(u"G", u"Both", cxOptional, usrNone), u"");
  EXPECT_THAT(Utf8(map.KeyLastError()), HasSubstr("searched LocalKeybox and BranchKeybox (and"));
  EXPECT_EQ(map.KeyedValue(u"G", u"Both", cxOptional, usrNone, u"default"), u"default");
  EXPECT_EQ(map.LastKeyedDetail().KeyBoxUsed, kuNone);
  EXPECT_EQ(map.KeyLastError() + map.LocalKeyboxWarnings() + map.BranchKeyboxWarnings(), u"");

  Write(u"local\\svcQMKeybox.xml", Keybox("<Key2Folder name='Both' folder='service'/>"));
  map.SetLocalKeyboxPrefix(u"svc");
  EXPECT_EQ(map.KeyedFolder(u"G", u"Both", cxNone, usrNone), u"mine\\x");
  map.SetLocalKeyboxPrefixEnabled(true);
  EXPECT_EQ(map.KeyedFolder(u"G", u"Both", cxNone, usrNone), u"service");
}

TEST_F(Map, TheNearestUsableContextFileCounts) {
  const struct {
    std::u16string_view file;
    std::string content;
    std::u16string_view context;
  } edits[] = {
      {u"QMGlobal.xml", ContextFile("QMGlobalSettings", "global"), u"global"},
      {u"A\\B\\QMContext.xml", ContextFile("qmcontext", "branch"), u"branch"},
      {u"local\\QMContext.xml", ContextFile("QMContext", "local"), u"local"},
      {u"local\\QMContext.xml", ContextFile("Other", "local"), u"branch"},
      {u"A\\B\\QMContext.xml", "<QMContext><Default", u"global"},
      {u"QMGlobal.xml", "<QMGlobalSettings/>", u""},
  };
  for (const auto& edit : edits) {
    const platform::FileStream editor(tree.Write(edit.file, edit.content),
                                      platform::FileMode::ReadWrite, platform::FileShare::Read);
    map.Reset();
    EXPECT_EQ(map.DefaultMapContext(), edit.context);
  }
}

TEST_F(Map, ContextAndUserNameChooseAmongEntries) {
  WriteBranchKeys(
      "<Key2File name='K' context='test' filename='test'/>"
      "<Key2File name='K' filename='plain'/>"
      "<Key2File name='K' username='ann' filename='ann'/>"
      "<Key2File name='K' username='ann' context='test' filename='ann-test'/>");
  const struct {
    std::string context;
    TContextUsage contextUsage;
    std::u16string_view user;
    TUserNameUsage userUsage;
    std::u16string_view file, notes;
  } cases[] = {
      {"test", cxNone, u"ann", usrNone, u"plain", u""},
      {"test", cxRequired, u"ann", usrNone, u"test", uR"([@context="test"])"},
      {"prod", cxOptional, u"ann", usrNone, u"plain",
       u" (context=\"prod\" requested but not used)"},
      {"test", cxNone, u"ann", usrRequired, u"ann", u"[@username=ann]"},
      {"test", cxOptional, u"ann", usrOptional, u"ann-test",
       uR"([@context="test"][@username=ann])"},
      {"test", cxOptional, u"bob", usrOptional, u"test",
       u"[@context=\"test\"] (username=bob requested but not used)"},
      {"prod", cxRequired, u"ann", usrOptional, u"", u""},
      {"test", cxOptional, u"bob", usrRequired, u"", u""},
  };
  for (const auto& c : cases) {
    Write(u"QMGlobal.xml", ContextFile("QMGlobalSettings", c.context));
    const test::ScopedEnvironment otherUser(u"USERNAME", c.user);
    TQuorlsMap fresh = TQuorlsMap::CreateForBranch(u"A\\B");
    const auto activate = [&]() -> TQuorlKey& {
      return fresh.ActivateKey(u"G", u"K", c.contextUsage, c.userUsage, u"R");
    };
    if (c.file.empty()) {
      EXPECT_THAT(Utf8(ErrorOf(activate)), HasSubstr("not found; searched"));
      continue;
    }
    const TQuorlKey& key = activate();
    EXPECT_EQ(key.KeyedFileName(), c.file);
    EXPECT_EQ(key.KeyedDetail().KeyDesc(), Concat(kEntryK, c.notes));
    EXPECT_EQ(Utf8(key.KeyedFile().ContextDefault()), c.context);
  }
}

TEST_F(Map, AFailedLookupSaysWhy) {
  WriteBranchKeys("<Key2Folder name='Empty' folder=''/><Key2Folder name='Bare'/>");
  const std::u16string entry = uR"(/QMKeybox/KeyGroups/KeyGroup[@name="G"]/Keys/Key2Folder)";
  const struct {
    std::u16string_view key;
    std::u16string description;
    std::u16string_view error;
  } cases[] = {
      {u"", uR"((KeyGroupName="G", KeyName=""))",
       uR"(Method "GetKeyedAttribute" reports: )"
       uR"(KeyGroup and KeyName are required for method "KeyedFolder")"},
      {u"Empty", entry + uR"([@name="Empty"] )",
       uR"(Method "KeyedFolder" reports: Attribute "filename" is empty)"},
      {u"Bare", entry + uR"([@name="Bare"] )",
       uR"(Method "KeyedFolder" reports: Attribute "filename" is missing)"},
      {u"X", uR"((KeyGroupName="G", KeyName="X"))",
       uR"(Method "KeyedFolder" reports: Node '(KeyGroupName="G", KeyName="X")' not found; )"
       uR"(searched BranchKeybox (and DefaultKeyedFileName="")"},
      {u"\"", uR"((KeyGroupName="G", KeyName="""))",
       uR"(Method "GetXPathElements" reports: )"
       uR"(Invalid Syntax in XPath "Keys/Key2Folder[@name="""]" at position "26")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map.KeyedFolder(u"G", c.key, cxNone, usrNone), u"");
    EXPECT_EQ(map.KeyLastError(),
              Concat(u"Error accessing key \"", c.description, u"\"\r\n", c.error));
    EXPECT_TRUE(map.LastKeyedDetail().ExceptionOccurred);
    EXPECT_EQ(map.LastKeyedDetail().ErrorMessage, map.KeyLastError());
  }

  Write(u"QMGlobal.xml", ContextFile("QMGlobalSettings", "test"));
  EXPECT_THAT(
      Utf8(ErrorOf([&] { Activate(cxOptional); })),
      StartsWith("Method \"ActivateKey\" reports: Error accessing key \"(KeyGroupName=\"G\", "
                 "KeyName=\"K\"(Context=\"test\" Context Usage=\"Optional\")(UserName=\"ann\" "
                 "UserName Usage=\"None\"))\"\r\nMethod \"ActivateKey\" reports: Node '"));
}

TEST_F(Map, AnUnusableKeyboxSaysWhy) {
  EXPECT_EQ(map.BranchKeybox(), tree.Path(u"A\\B\\QMKeybox.xml"));
  EXPECT_EQ(map.BranchKeyboxWarnings(),
            Concat(u"Error loading Quorl Branch Keybox: Reason: File not found \"",
                   map.BranchKeybox(), u'"'));
  EXPECT_EQ(TQuorlsMap().BranchKeyboxWarnings(),
            u"Error loading Quorl Branch Keybox: Reason: QuorlBranch was not specified ");

  const test::ScopedEnvironment noRoot(u"QuorlsMap", u"");
  map.SetErrorDetailAllowed({.edFileNames = true});
  Write(u"local\\QMKeybox.xml", "<Other/>");
  EXPECT_TRUE(map.LocalKeyboxExists() && !map.LocalKeyboxXmlOK());
  EXPECT_EQ(map.KeyedValue(u"G", u"K", cxNone, usrNone, u"default"), u"default");
  EXPECT_EQ(map.KeyedValue(u"G", u"K", cxNone, usrNone), u"");
  EXPECT_EQ(map.KeyLastError(),
            u"Error accessing key \"(KeyGroupName=\"G\", KeyName=\"K\")\"\r\n"
            u"QM Error: No Quorl Keybox file can be used. \r\nDetails: \r\n"
            u"Error loading Quorl Branch Keybox: Reason: "
            u"QuorlsMap environment variable not found  \r\n"
            u"Error loading Quorl Local Keybox: Reason: Unable to load file: \r\n"
            u"Reason: Validation failed\r\n"
            u"Invalid root node found. Root node name is \"Other\" but should be \"QMKeybox\".\r\n"
            u"Filename: \"QMKeybox.xml\" \"QMKeybox.xml\"");
}

TEST_F(Map, SettingsAreCheckedAndFixedWhileKeysAreActive) {
  map.SetName(u"Cfg");
  EXPECT_EQ(ErrorOf([&] { map.SetLocalKeyboxLocation(klCustom); }),
            u"Cfg.SetLocalKeyboxLocation: "
            uR"(A CustomPath must be specified when setting LocalKeyboxLocation to "klCustom")");
  EXPECT_EQ(ErrorOf([&] { map.SetLocalKeyboxLocation(klLibraryPath); }),
            u"Cfg.SetLocalKeyboxLocation: Invalid LocalKeyboxLocation - "
            uR"(Setting to "klLibraryPath" is only valid inside a DLL or SO)");

  map.ActivateTempKey(u"k.xml", u"R");
  map.SetQuorlBranch(u"A\\B\\");
  const struct {
    std::u16string_view property;
    std::function<void()> change;
  } cases[] = {
      {u"QuorlBranch", [&] { map.SetQuorlBranch(u"C"); }},
      {u"LocalKeyboxPrefix", [&] { map.SetLocalKeyboxPrefix(u"p"); }},
      {u"LocalKeyboxPrefixEnabled", [&] { map.SetLocalKeyboxPrefixEnabled(true); }},
      {u"LocalKeyboxLocation", [&] { map.SetLocalKeyboxLocation(klExecutablePath); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.change),
              Concat(u"Cfg.Set", c.property, u": Property \"", c.property,
                     u"\" cannot be changed as Quorl Keys have already been added"));
  }
  EXPECT_THAT(map.PropertyList(),
              testing::IsSupersetOf(
                  {u"QuorlBranch=A\\B\\", u"QuorlKeyCount=1", u"LocalKeyboxLocation=klCustom",
                   u"LocalKeyboxPrefixEnabled=False", u"DefaultUserName=ann",
                   u"ErrorDetailAllowed=[edFileNames,edFilePathsAndNames,edComponentNames,"
                   u"edMethodNames]"}));
}

TEST_F(Map, TheLocalKeyboxLiesBesideTheProgramOrTheProjectsLibrary) {
  const TQuorlsMap service = TQuorlsMap::CreateForService(u"A", u"svc");
  EXPECT_EQ(service.LocalKeybox(),
            Concat(platform::FolderOf(platform::ProgramFileName()), u"QMKeybox.xml"));
  EXPECT_EQ(service.LocalKeyboxPrefix(), u"svc");
  EXPECT_EQ(service.ExecutableNameNoExt(), u"quorl_test");
  EXPECT_EQ(service.LibraryPath(), u"");

  struct LibraryProject : IQuorlProjectOptions {
    std::u16string TargetFileName(const TComponent& topOwner) const override {
      return u"C:\\out\\" + topOwner.Name() + u".dll";
    }
    bool BuildsLibrary(const TComponent&) const override { return true; }
  } project;
  TComponent form;
  form.SetName(u"Shop");
  const TComponent panel(&form);
  TQuorlsMap designed(&panel, &project);
  EXPECT_EQ(designed.LocalKeyboxLocation(), klLibraryPath);
  designed.SetLocalKeyboxPrefixEnabled(true);
  designed.SetLocalKeyboxLocation(klLibraryPath);
  EXPECT_EQ(designed.LocalKeybox(), u"C:\\out\\ShopQMKeybox.xml");
}

TEST_F(Map, KeysTakeTheFirstFreeSlotAndAreActiveOnlyOnce) {
  AddFileKey();
  const TQuorlKey& key = Activate();
  EXPECT_EQ(key.KeyedFilePath(), tree.Path(u"data\\sub\\"));
  EXPECT_EQ(key.KeyedFilePathParentDir(), tree.Path(u"data\\"));
  EXPECT_EQ(ErrorOf([&] { Activate(); }), uR"(Method "ActivateKey" reports: Key already exists)");
  EXPECT_EQ(Activate(cxOptional).KeyIndex(), 1);

  map.SetErrorDetailAllowed({});
  EXPECT_EQ(map.ActivateTempKey(u"t.xml", u"R").KeyedDetail().KeyDesc(), u"TempKey[2]");
  EXPECT_EQ(map.ActivateTempKey(u"u.xml", u"R").KeyedFile().KeyIndex(), 3);
  EXPECT_EQ(ErrorOf([&] { map.ActivateTempKey(tree.Path(u"local\\t.xml"), u"R"); }),
            u"QM Error: Key already exists");
  EXPECT_EQ(ErrorOf([&] { map.ActivateTempKey(u"", u"R"); }),
            uR"(QM Error: KeyedFileName is required for method "ActivateTempKey")");

  map.DeactivateKey(0);
  map.DeactivateKey(0);
  EXPECT_EQ(map.QuorlKeyCount(), 3);
  EXPECT_EQ(ErrorOf([&] { map.QuorlKeys(0); }),
            u"QM Error: Key is not accessable as it has has been deactivated: QuorlKeys[0]\"");
  EXPECT_EQ(ErrorOf([&] { map.QuorlKeys(-1); }),
            u"QM Error: Index value '-1' for QuorlKeys[I] is out of range");
  EXPECT_EQ(ErrorOf([&] { map.DeactivateKey(4); }),
            u"QM Error: Index value '4' for QuorlKeys[I] is out of range");
  EXPECT_EQ(map.ActivateKey(u"G", u"X", cxNone, usrNone, u"R", u"d.xml").KeyIndex(), 0);
  EXPECT_EQ(map.QuorlKeys(0).KeyedFileName(), tree.Path(u"local\\d.xml"));
  map.Reset();
  EXPECT_EQ(map.QuorlKeyCount(), 0);
}

TEST_F(Map, AKeyedFileIsMissingUntilItIsCreated) {
  const std::u16string fileName = AddFileKey();
  const std::u16string why = Concat(u" keyed file for key ", kEntryK,
                                    u" \r\nReason: File not found\r\nFilename: \"", fileName, u'"');
  EXPECT_EQ(map.ActivateKeyDoc(u"G", u"K", cxNone, usrNone, u"R"), nullptr);
  EXPECT_EQ(map.KeyLastError(), u"Unable to load" + why);

  const TQuorlKey& key = Activate();
  EXPECT_EQ(key.KeyedFileLastError(), u"Unable to locate" + why);
  tree.Write(u"data", "a file in the way");
  EXPECT_THAT(
      Utf8(key.CreateKeyedFileFromString(u"<R/>").errorMsg),
      StartsWith(Utf8(Concat(u"Unable to create keyed file for key ", kEntryK, u" \r\nReason: \"",
                             fileName, u"\": unable to create folders in path - "))));

  platform::RemoveFile(tree.Path(u"data"));
  EXPECT_TRUE(key.CreateKeyedFileFromString(MakeKeyedFileText(u"s.xsl", u"R", u"r.xsd", u"<a/>")));
  EXPECT_EQ(test::ReadBytes(fileName),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\r\n"
            "<R xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"r.xsd\">\r\n  <a/>\r\n</R>\r\n");
  // A text that could never be loaded again writes nothing.
  const std::string written = test::ReadBytes(fileName);
  constexpr std::u16string_view kZero(u"<R><a v='x\0y'/></R>", 20);
  EXPECT_THAT([&] { key.CreateKeyedFileFromString(kZero); },
              testing::ThrowsMessage<platform::Exception>(
                  testing::StrEq("A zero character cannot stand in the XML text of node \"\"")));
  EXPECT_EQ(test::ReadBytes(fileName), written);
  ASSERT_TRUE(key.KeyedFile().BeginUpdate());
  EXPECT_THAT(Utf8(ErrorOf([&] { key.CreateKeyedFileFromString(u"<R/>"); })),
              HasSubstr("Invalid use of CreateKeyedFileFromString - because BeginUpdate"));
}

TEST_F(Map, EventsFireAndTheirErrorsAreContained) {
  TQuorlXmlDoc* doc = map.ActivateTempKeyDoc(tree.Write(u"k.xml", "<R/>"), u"R");
  ASSERT_TRUE(doc);
  map.SetErrorDetailAllowed({});
  int reloads = 0;
  map.OnKeyedFileReloaded = [&](TQuorlKey&) { ++reloads; };
  tree.Write(u"k.xml", "<R>old</R>");
  ASSERT_TRUE(doc->BeginUpdate().fileReloaded);
  EXPECT_TRUE(doc->EndUpdate());
  EXPECT_EQ(reloads, 1);

  map.OnKeyedFileReloaded = [](TQuorlKey& key) {
    throw platform::Exception(key.KeyedFile().Root()->ValueAsString());
  };
  ASSERT_TRUE(doc->BeginUpdate());
  doc->CancelUpdate();
  tree.Write(u"k.xml", "<R>new</R>");
  EXPECT_FALSE(doc->BeginUpdate());
  EXPECT_EQ(doc->LastError(),
            u"Unable to BeginUpdate (error in OnKeyedFileReloaded) keyed file for key TempKey[0] "
            u"\r\nReason: new");
  EXPECT_TRUE(doc->BeginUpdate());

  int keysAtTheEnd = 0;
  {
    TQuorlsMap doomed;
    doomed.ActivateTempKey(u"k.xml", u"R");
    doomed.OnDestroy = [&](TQuorlsMap& sender) {
      keysAtTheEnd = sender.QuorlKeyCount();
      throw platform::Exception(u"too late");
    };
  }
  EXPECT_EQ(keysAtTheEnd, 1);
}

TEST_F(Map, BranchKeyedNodeAttrSaysWhatIsMissing) {
  const auto read = [](std::u16string_view node, std::u16string_view attribute) {
    return BranchKeyedNodeAttr(u"A\\B", u"G", u"K", u"R", {u"Runners", node}, cxOptional, usrNone,
                               attribute, 7);
  };
  EXPECT_THAT(Utf8(ErrorOf([&] { read(u"Runner", u"id"); })), HasSubstr("Error accessing key"));
  AddFileKey();
  EXPECT_THAT(Utf8(read(u"Runner", u"id").errorText), StartsWith("Unable to load keyed file"));

  tree.Write(u"data\\sub\\k.xml", "<R><Runners><Runner id='3'/></Runners></R>");
  const struct {
    std::u16string_view node, attribute;
    TQuorlValue value;
    std::u16string_view error;
  } cases[] = {
      {u"Runner", u"id", 3, u""},
      {u"Runner", u"age", 7, u"age not found."},
      {u"Walker", u"id", 7, u"Runners/Walker not found.id not found."},
  };
  for (const auto& c : cases) {
    const TKeyedNodeAttr result = read(c.node, c.attribute);
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.errorText, c.error);
  }
}

TEST_F(Map, BranchKeyedFolderSeesEveryEdit) {
  const auto read = [] { return BranchKeyedFolder(u"A\\B", u"G", u"F", cxOptional, usrNone); };
  EXPECT_THAT(Utf8(read().keyedDetail.ErrorMessage), HasSubstr("Neither a Branch nor a Local"));

  // Neither the size nor the time stamp gives the edit away.
  for (const std::string base : {"one", "two"}) {
    const std::u16string keybox =
        tree.Write(u"A\\B\\QMKeybox.xml", Keybox("<Key2Folder name='F' folder='{base}'/>", base));
    ASSERT_TRUE(
        platform::SetFileWriteTime(keybox, platform::FileTime(std::chrono::hours(400'000))));
    const platform::FileStream editor(keybox, platform::FileMode::ReadWrite,
                                      platform::FileShare::Read);
    EXPECT_EQ(Utf8(read().folder), base);
  }

  const test::ScopedEnvironment bare(u"QuorlsMap", u"C:\\cfg");
  EXPECT_EQ(GetQuorlsMapRootFolder(), u"C:\\cfg\\");
}

}  // namespace
}  // namespace quorl
