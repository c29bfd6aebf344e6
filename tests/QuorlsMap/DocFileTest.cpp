/*
 * Exercises an XML document bound to a file through loading, saving and the update cycle of
 * BeginUpdate, changes, then EndUpdate or CancelUpdate. Each test starts with a small valid file
 * in its own folder and compares the bytes on disk afterwards. Between BeginUpdate and its end the
 * file is closed to other writers, and a file changed since it was last read is loaded again
 * first. Child processes, foreign streams and a stream that cannot grow provide the failures.
 */
#include <algorithm>
#include <chrono>

#include "QuorlsMap/Support.h"
#include "platform/File.h"
#include "support/Roles.h"

namespace quorl {
namespace {

using platform::FileMode;
using platform::FileShare;
using platform::FileStream;
using test::ReadBytes;
using testing::HasSubstr;
using testing::StartsWith;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// This is the exact form in which a document is written, with a separate closing tag, so it serves
// both as input and as expected output. The value is inserted without escaping.
std::string FileWith(const std::string& value) {
  return kDeclaration + "<R v=\"" + value + "\"></R>\n";
}

struct DocFile : testing::Test {
  void Write(std::string_view bytes) { folder.Write(u"k.xml", bytes); }
  std::u16string Value() { return doc.Root()->AttributeByName(u"v"); }
  void SetValue(std::u16string_view value) { doc.Root()->SetAttributeByName(u"v", value); }

  test::TempFolder folder;
  // The order of these members matters: the folder must exist before the file is written, and the
  // document takes the file's name. In reverse, the document is destroyed before its folder.
  std::u16string name = folder.Write(u"k.xml", FileWith("first"));
  TQuorlXmlDoc doc{name, u"R", u"", u"context"};
};

TEST_F(DocFile, AFailedLoadSaysWhy) {
  ASSERT_TRUE(doc.LoadFile());
  EXPECT_TRUE(doc.XmlOK());
  EXPECT_EQ(Utf8(doc.ContentBeforeChanges()), FileWith("first"));

  platform::RemoveFile(name);
  const std::u16string missing = u"Unable to load file: \r\nReason: File not found";
  const struct {
    TErrorDetailAllowedSet detail;
    std::u16string error;
  } cases[] = {
      {{.edFileNames = true}, missing + u"\r\nFilename: \"k.xml\""},
      {kAllErrorDetail, missing + u"\r\nFilename: \"" + name + u"\""},
      {{}, missing},
  };
  for (const auto& c : cases) {
    doc.SetErrorDetailAllowed(c.detail);
    EXPECT_FALSE(doc.LoadFile());
    EXPECT_EQ(doc.LastError(), c.error);
  }
  // A file that cannot be read leaves the former content in place, but XmlOK no longer vouches for
  // it.
  EXPECT_FALSE(doc.XmlOK());
  EXPECT_EQ(Value(), u"first");

  Write("<Other v='stays'/>");
  EXPECT_FALSE(doc.LoadFile());
  EXPECT_EQ(doc.LastError(),
            u"Unable to load file: \r\nReason: Validation failed\r\n"
            uR"(Invalid root node found. Root node name is "Other" but should be "R".)");
  // Here the file could be parsed, so its content has replaced the old one even though validation
  // failed and LoadFile returned false.
  EXPECT_EQ(Value(), u"stays");

  Write("<!-- nothing -->");
  EXPECT_FALSE(doc.LoadFile());
  EXPECT_EQ(doc.LastError(), u"Unable to load file: \r\nReason: No root element found in xml");
  // Even when asked to create the path, QNode returns null if there is no root to hang it on.
  EXPECT_EQ(doc.QNode(nullptr, {u"a"}, cxNone, true), nullptr);
}

TEST_F(DocFile, SavesOnlyWhatIsValid) {
  ASSERT_TRUE(doc.LoadFile());
  doc.Root()->SetName(u"Other");
  EXPECT_FALSE(doc.SaveFile());
  EXPECT_THAT(Utf8(doc.LastError()), StartsWith("Unable to save file: \r\nReason: Validation"));
  doc.Root()->SetName(u"R");
  {
    // This reader shares the file for reading only, so the save cannot open it for writing. The
    // scope ends before the save that must succeed.
    const FileStream reader(name, FileMode::Read, FileShare::Read);
    EXPECT_FALSE(doc.SaveFile());
    EXPECT_THAT(Utf8(doc.LastError()), StartsWith("Unable to save file: \r\nReason: "));
  }
  // Neither failed save may have touched the file.
  EXPECT_EQ(ReadBytes(name), FileWith("first"));

  SetValue(u"second");
  doc.SetXsdSummary(u"", false, /*deleteEmptyNodesOnSave=*/true);
  // The nodes created here are empty, so the save removes them; LastNode must then be null, as it
  // would otherwise point to a deleted node.
  doc.QNode(nullptr, {u"empty/too"}, cxNone, true);
  EXPECT_TRUE(doc.SaveFile());
  // SaveFile adds the UTF-8 mark although the loaded file had none; EndUpdate, tested below, goes
  // by the encoding it found.
  EXPECT_EQ(ReadBytes(name), kUtf8Mark + FileWith("second"));
  EXPECT_EQ(doc.LastNode(), nullptr);
  const auto update = doc.BeginUpdate();
  // The document's own save must not count as a change made by someone else.
  EXPECT_TRUE(update && !update.fileReloaded);
}

TEST_F(DocFile, MisuseRaises) {
  const auto expectError = [](const std::function<void()>& action, std::u16string_view message) {
    EXPECT_EQ(ErrorOf(action), Concat(u"QM Error: ", message));
  };
  expectError([&] { doc.LoadFromFile(name); },
              uR"("LoadFromFile" cannot be used with class  TQuorlXmlDocument. )"
              uR"(Use "LoadFile" instead.)");
  expectError([&] { doc.SaveToFile(name); },
              uR"("SaveToFile" cannot be used with class  TQuorlXmlDocument. )"
              uR"(Use "SaveFile" instead.)");
  expectError([&] { doc.SaveFile(); }, u"SaveFile not allowed unless LoadFile used first");
  expectError([&] { doc.EndUpdate(); },
              u"Invalid use of EndUpdate - BeginUpdate must be called first.");
  expectError([&] { doc.CancelUpdate(); },
              u"Invalid use of CancelUpdate - BeginUpdate must be called first.");

  ASSERT_TRUE(doc.LoadFile());
  SetValue(u"early");
  expectError([&] { doc.BeginUpdate(); },
              u"Changes to document content are not allowed before calling BeginUpdate");

  // Loading again discards the early change, after which an update may begin.
  ASSERT_TRUE(doc.LoadFile());
  ASSERT_TRUE(doc.BeginUpdate());
  expectError([&] { doc.BeginUpdate(); },
              u"Invalid use of BeginUpdate - BeginUpdate has already been called.");
  const std::u16string because =
      u" - because BeginUpdate has been called and EndUpdate or CancelUpdate has not.";
  expectError([&] { doc.LoadFile(); }, u"Invalid use of LoadFile" + because);
  // The refused load has already reset XmlOK, so the flag is false although the update is still
  // open.
  EXPECT_FALSE(doc.XmlOK());
  expectError([&] { doc.SaveFile(); }, u"Invalid use of SaveFile" + because);
}

TEST_F(DocFile, AnUpdateKeepsTheEncodingAndLeavesNoOldBytes) {
  const struct {
    std::string before, after;
  } cases[] = {
      {kUtf8Mark + FileWith("a long value"), FileWith("\xC3\xA9")},
      {"<R v='a long value'/>", "<R v=\"\xE9\"></R>\n"},
      // Without its mark, this one would be read back as ANSI.
      {kUtf8Mark + "<R v='a long value'/>", kUtf8Mark + "<R v=\"\xC3\xA9\"></R>\n"},
      {std::string(platform::BytesOf(u"\uFEFF<R v='a long value'/>")),
       std::string(platform::BytesOf(u"\uFEFF<R v=\"\u00E9\"></R>\n"))},
  };
  for (const auto& c : cases) {
    Write(c.before);
    ASSERT_TRUE(doc.LoadFile());
    ASSERT_TRUE(doc.BeginUpdate());
    SetValue(u"\u00E9");
    EXPECT_TRUE(doc.EndUpdate());
    EXPECT_EQ(ReadBytes(name), c.after);
    EXPECT_FALSE(doc.HasChangedOnDisk());

    const auto next = doc.BeginUpdate();
    EXPECT_TRUE(next && !next.fileReloaded);
    // Ends the update so that the next round can write and load the file.
    doc.CancelUpdate();
  }
}

TEST_F(DocFile, AnUpdateLosesNoCharacterThatAnsiLacks) {
  Write("<R kept='\xE9'/>");
  ASSERT_TRUE(doc.LoadFile());
  ASSERT_TRUE(doc.BeginUpdate());
  // This letter is missing from the code page that has 0xE9 as "é", so the whole file changes to
  // UTF-8 with a mark. The untouched attribute keeps its single quotes and is only encoded anew.
  SetValue(u"\u0416");
  EXPECT_TRUE(doc.EndUpdate());
  EXPECT_EQ(ReadBytes(name), kUtf8Mark + "<R kept='\xC3\xA9' v=\"\xD0\x96\"></R>\n");
}

TEST_F(DocFile, ACancelledOrInvalidUpdateIsDiscarded) {
  ASSERT_TRUE(doc.LoadFile());
  ASSERT_TRUE(doc.BeginUpdate());
  doc.QNodeAttrSave(nullptr, {}, cxNone, u"second", u"v", false);
  doc.CancelUpdate();
  EXPECT_EQ(Value(), u"first");
  EXPECT_EQ(doc.LastNode(), nullptr);

  ASSERT_TRUE(doc.BeginUpdate());
  doc.Root()->SetName(u"Other");
  // A failed EndUpdate also ends the update: the document returns to its former content, and
  // another BeginUpdate is accepted below.
  EXPECT_FALSE(doc.EndUpdate());
  EXPECT_THAT(Utf8(doc.LastError()),
              StartsWith("Unable to EndUpdate for file: \r\nReason: Validation failed\r\n"));
  EXPECT_EQ(doc.Root()->Name(), u"R");
  EXPECT_EQ(ReadBytes(name), FileWith("first"));
  EXPECT_TRUE(doc.BeginUpdate());
}

// Tries to write the file each time that it is told to.
TEST_ROLE(RewriteKeyedFile) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Loading must work both times, also while the parent's update is open: reading is not shut
    // out, only writing.
    EXPECT_TRUE(TQuorlXmlDoc(arguments[0], u"R", u"", u"").LoadFile());
    auto file = FileStream::TryOpen(arguments[0], FileMode::Create, FileShare::ReadWrite);
    const bool opened = file != nullptr;
    if (opened) file->WriteBuffer(FileWith("theirs"));
    // Closed before the parent is told, since its next BeginUpdate would fail on a file still open
    // for writing.
    file.reset();
    test::Say(opened ? "written" : "refused");
    test::AwaitParent();
  }
}

TEST_F(DocFile, AnUpdateShutsOutAnotherProcessAndSeesWhatItWroteBefore) {
  ASSERT_TRUE(doc.LoadFile());
  ASSERT_TRUE(doc.BeginUpdate());
  // Started after BeginUpdate, so the first attempt is certain to meet the open update.
  const auto writer = test::StartRole(u"RewriteKeyedFile", {name});
  ASSERT_EQ(writer->ReadLine(), "refused");
  SetValue(u"ours");
  EXPECT_TRUE(doc.EndUpdate());
  EXPECT_EQ(ReadBytes(name), FileWith("ours"));

  writer->WriteLine("again");
  ASSERT_EQ(writer->ReadLine(), "written");
  const auto update = doc.BeginUpdate();
  EXPECT_TRUE(update && update.fileReloaded);
  EXPECT_EQ(Value(), u"theirs");
  // Releases the child's second wait so that it can end; its exit code carries the expectations
  // checked there.
  writer->WriteLine("done");
  EXPECT_EQ(writer->Wait(), 0);
}

TEST_F(DocFile, AnUpdateSeesARewriteThatKeptTheTimeStamp) {
  const platform::FileTime stamp(std::chrono::hours(400'000));
  ASSERT_TRUE(platform::SetFileWriteTime(name, stamp));
  ASSERT_TRUE(doc.LoadFile());
  // "later" is as long as "first", so once the time stamp is put back, neither size nor time shows
  // the change. Only comparing the content does.
  Write(FileWith("later"));
  EXPECT_TRUE(doc.HasChangedOnDisk());
  ASSERT_TRUE(platform::SetFileWriteTime(name, stamp));
  EXPECT_TRUE(doc.BeginUpdate().fileReloaded);
  EXPECT_EQ(Value(), u"later");
}

TEST_F(DocFile, NoUpdateBeginsOnAFileThatIsHeldOrBroken) {
  ASSERT_TRUE(doc.LoadFile());
  {
    // This stream would share everything, but BeginUpdate does not accept another writer, even one
    // in the same process.
    const FileStream writer(name, FileMode::ReadWrite, FileShare::ReadWrite);
    EXPECT_FALSE(doc.BeginUpdate());
    EXPECT_THAT(Utf8(doc.LastError()), StartsWith("Unable to BeginUpdate file: \r\nReason: "));
  }
  // The second time, nothing has changed; saving the part that was read would lose the rest.
  Write("<R><a></b><c/></R>");
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(doc.BeginUpdate());
    EXPECT_THAT(Utf8(doc.LastError()), HasSubstr("Incorrect close tag in element a"));
  }
  // A refused BeginUpdate must have closed the file; otherwise this opening, which tolerates no
  // other writer, would fail.
  EXPECT_TRUE(FileStream::TryOpen(name, FileMode::ReadWrite, FileShare::Read));
}

// A file on a disk that is full: it cannot grow.
class FullDiskFile : public platform::Stream {
 public:
  explicit FullDiskFile(std::unique_ptr<Stream> file) : fFile(std::move(file)) {}

  size_t Read(void* buffer, size_t count) override { return fFile->Read(buffer, count); }
  // Writes what fits before the current end and raises once there is no room, so part of the old
  // content is already overwritten when the failure comes. The position must not lie past the end,
  // because the difference is converted to an unsigned number.
  size_t Write(const void* buffer, size_t count) override {
    const auto room = static_cast<size_t>(fFile->GetSize() - Position());
    if (room == 0) throw platform::EWriteError(u"Disk full");
    return fFile->Write(buffer, std::min(count, room));
  }
  int64_t Seek(int64_t offset, platform::SeekOrigin origin) override {
    return fFile->Seek(offset, origin);
  }

 private:
  std::unique_ptr<Stream> fFile;
};

struct FullDiskDoc : TQuorlXmlDoc {
  using TQuorlXmlDoc::TQuorlXmlDoc;

  // Wraps the real stream, so locking and reading stay as they are and only growth fails.
  std::unique_ptr<platform::Stream> OpenForUpdate() const override {
    return std::make_unique<FullDiskFile>(TQuorlXmlDoc::OpenForUpdate());
  }
};

TEST_F(DocFile, AFailedWriteIsReportedAndEndsTheUpdate) {
  // An old time stamp, so that putting the former bytes back surely gives the file a new one.
  ASSERT_TRUE(platform::SetFileWriteTime(name, platform::FileTime(std::chrono::hours(400'000))));
  FullDiskDoc full(name, u"R", u"", u"context");
  ASSERT_TRUE(full.LoadFile());
  ASSERT_TRUE(full.BeginUpdate());
  full.Root()->SetAttributeByName(u"v", u"longer than the first");
  EXPECT_FALSE(full.EndUpdate());
  EXPECT_EQ(full.LastError(), u"Unable to EndUpdate for file: \r\nReason: Disk full");
  // The first part had been overwritten, so EndUpdate put the former bytes back; they fit because
  // the file did not shrink.
  EXPECT_EQ(ReadBytes(name), FileWith("first"));
  EXPECT_EQ(Utf8(full.ContentBeforeChanges()), FileWith("first"));
  // Putting the bytes back changed the time stamp, which must not look like a foreign change.
  EXPECT_FALSE(full.HasChangedOnDisk());
  const auto update = full.BeginUpdate();
  EXPECT_TRUE(update && !update.fileReloaded);
  full.CancelUpdate();

  Write(FileWith("theirs"));
  EXPECT_TRUE(full.BeginUpdate().fileReloaded);
  EXPECT_EQ(full.Root()->AttributeByName(u"v"), u"theirs");
}

}  // namespace
}  // namespace quorl
