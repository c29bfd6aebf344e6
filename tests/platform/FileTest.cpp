/*
 * Tests streams, share modes, files that delete themselves after sending, and folder operations on
 * real files in a temporary folder. The stream checks run alike on memory and on a file. The
 * sharing tests hold a file open in one way and try a fixed table of openings against it, within
 * this process and from a child started by role. Parent and child take turns through lines of
 * text, so each step is known to be done before the other side looks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace platform {
namespace {

using namespace std::literals;
using test::ReadBytes;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::ThrowsMessage;
using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

class Files : public testing::Test {
 protected:
  const test::TempFolder folder;
  // Characters beyond ASCII make each test that uses this name cover its conversion too.
  const std::u16string name = folder.Path(u"f\u00E9\u4E2D.txt");

  void Write(std::string_view bytes) const { folder.Write(FileNameOf(name), bytes); }
};

// Needs an empty stream that can be read and written. Each step builds on the position and content
// left by the one before.
void CheckRandomAccess(Stream& stream) {
  stream.WriteBuffer("abcdef");
  EXPECT_EQ(stream.Seek(-2, SeekOrigin::Current), 4);
  // Written at 4, this replaces "ef" and adds one byte, giving "abcdXYZ" with a size of 7.
  stream.WriteBuffer("XYZ");
  // Seeking past the end is allowed and does not grow the stream by itself.
  EXPECT_EQ(stream.Seek(2, SeekOrigin::End), 9);
  EXPECT_EQ(stream.ReadToEnd(), "");
  EXPECT_EQ(stream.GetSize(), 7);
  // Writing at 9 fills the gap at 7 and 8 with zeros, so the size becomes 10.
  stream.WriteBuffer("!");
  stream.SetPosition(1);
  // The target would be -1. The refused seek must leave the position at 1, where the next read
  // starts.
  EXPECT_THROW(stream.Seek(-2, SeekOrigin::Current), EStreamError);
  EXPECT_EQ(stream.ReadToEnd(), "bcdXYZ\0\0!"sv);

  // Shrinking pulls the position back from 10 to the new end; growing again leaves it there and
  // adds zeros.
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  stream.SetSize(4);
  char bytes[2] = {'?', '?'};
  stream.ReadBuffer(bytes, 2);
  EXPECT_EQ(std::string_view(bytes, 2), "\0\0"sv);
  stream.SetPosition(3);
  // One byte is left at position 3 of 4, and a partial read does not satisfy ReadBuffer.
  EXPECT_THROW(stream.ReadBuffer(bytes, 2), EReadError);

  // The sizes lie around 16384 and far above it. The pattern repeats every 251 bytes, which does
  // not divide 16384, so a block of that size put in the wrong place would show.
  for (const size_t size : {16383, 16384, 16385, 300'000}) {
    std::string large(size, '\0');
    for (size_t i = 0; i < size; ++i) large[i] = static_cast<char>(i % 251);
    stream.SetPosition(3);
    stream.WriteBuffer(large);
    stream.SetPosition(3);
    EXPECT_TRUE(stream.ReadToEnd() == large) << size;
  }
}

TEST_F(Files, AndMemoryAreTheSameKindOfStream) {
  MemoryStream memory;
  CheckRandomAccess(memory);
  FileStream file(name, FileMode::Create, FileShare::Read);
  CheckRandomAccess(file);
}

TEST(Stream, CompletesShortMovesAndRaisesAtNone) {
  // Moves one byte per call, and writes none from position 4 on. WriteBuffer must keep going
  // through "abcd" and raise when a call makes no progress, not loop for ever.
  struct Trickle : MemoryStream {
    size_t Read(void* buffer, size_t) override { return MemoryStream::Read(buffer, 1); }
    size_t Write(const void* buffer, size_t) override {
      return MemoryStream::Write(buffer, Position() < 4 ? 1 : 0);
    }
  } stream;
  EXPECT_THROW(stream.WriteBuffer("abcde"), EWriteError);
  stream.SetPosition(0);
  char bytes[2];
  stream.ReadBuffer(bytes, 2);
  EXPECT_EQ(std::string_view(bytes, 2), "ab");
  // Calls the base class's version, which must restore the position: the read after it still
  // starts at "cd".
  EXPECT_EQ(stream.Stream::GetSize(), 4);
  EXPECT_EQ(stream.ReadToEnd(), "cd");
}

TEST_F(Files, EachModeTreatsMissingAndExistingFilesItsWay) {
  const struct {
    FileMode mode;
    std::string_view missing, existing;
  } cases[] = {
      {FileMode::Read, "not found", "read only"},
      {FileMode::ReadWrite, "not found", "Xld"},
      {FileMode::Create, "X", "X"},
      {FileMode::CreateNew, "X", "taken"},
      {FileMode::OpenOrCreate, "X", "Xld"},
  };
  // Writes one "X" over the start, so the result tells the modes apart: "Xld" means the content
  // was kept, "X" that the file was new or emptied.
  const auto outcome = [this](FileMode mode) -> std::string {
    auto file = FileStream::TryOpen(name, mode, FileShare::Read);
    if (!file && IsNotFoundError(SystemErrorCode())) return "not found";
    if (!file) return IsAlreadyExistsError(SystemErrorCode()) ? "taken" : "failed";
    try {
      file->WriteBuffer("X");
    } catch (const EWriteError&) {
      return "read only";
    }
    // Closed before reading, because an open writer refuses readers that do not share writing.
    file.reset();
    return ReadBytes(name);
  };
  CreateFolders(folder.Path(u"sub"));
  for (const auto& c : cases) {
    RemoveFile(name);
    EXPECT_EQ(outcome(c.mode), c.missing);
    Write("old");
    EXPECT_EQ(outcome(c.mode), c.existing);
    EXPECT_FALSE(FileStream::TryOpen(folder.Path(u"sub"), c.mode, FileShare::ReadWrite));
    EXPECT_THAT([&] { FileStream(folder.Path(u"no\\such"), c.mode, FileShare::Read); },
                ThrowsMessage<EFileStreamError>(HasSubstr("no\\such")));
  }
}

TEST_F(Files, ANameWithAZeroNamesNothing) {
  Write("old");
  // The suffix keeps what follows the zero. A system call that stops at the zero would see `name`
  // itself, and the creation below would empty "old".
  const std::u16string cut = name + u"\0.tmp"s;
  EXPECT_FALSE(FileExists(cut));
  EXPECT_FALSE(FileStream::TryOpen(cut, FileMode::Create, FileShare::Read));
  EXPECT_FALSE(RemoveFile(cut));
  EXPECT_FALSE(CreateFolders(folder.Path(u"a\\b\0c"sv)));
  EXPECT_THROW(ListFolders(folder.Path(u"\0"sv)), EOSError);
  // Cut at the zero, this path would be the test's own folder, and the whole tree would go.
  RemoveFolderTree(folder.Path(u"\0"sv));
  EXPECT_THAT(ListFolders(folder.Path()), IsEmpty());
  EXPECT_EQ(ReadBytes(name), "old");
}

// Two openings get along only if each shares the access that the other wants. A reader that shares
// reading, the second row, admits both readers and neither writer: "yy--".
constexpr struct {
  FileMode mode;
  FileShare share;
  std::string_view admits;  // each of these four openings, in order
} kOpenings[] = {
    {FileMode::Read, FileShare::ReadWrite, "yyyy"},
    {FileMode::Read, FileShare::Read, "yy--"},
    {FileMode::ReadWrite, FileShare::ReadWrite, "y-y-"},
    {FileMode::ReadWrite, FileShare::Read, "y---"},
};

std::string Admitted(std::u16string_view name) {
  std::string admitted;
  for (const auto& opening : kOpenings) {
    // The temporary stream closes at the end of the statement, so each attempt meets only the
    // holder and not the attempt before it.
    admitted += FileStream::TryOpen(name, opening.mode, opening.share) ? 'y' : '-';
  }
  return admitted;
}

// Takes the file's name and an index into kOpenings. It speaks only once the file is open, so the
// parent does not test too early.
TEST_ROLE(HoldFile) {
  const auto& opening = kOpenings[ParseInt(arguments[1]).value()];
  const FileStream file(arguments[0], opening.mode, opening.share);
  test::Say("holding");
  test::AwaitParent();
}

TEST_F(Files, ShareModesHoldWithinAProcessAndBetweenProcesses) {
  Write("old");
  for (size_t i = 0; i < std::size(kOpenings); ++i) {
    {
      const FileStream held(name, kOpenings[i].mode, kOpenings[i].share);
      EXPECT_EQ(Admitted(name), kOpenings[i].admits);
    }
    const auto holder = test::StartRole(u"HoldFile", {name, Concat(i)});
    ASSERT_EQ(holder->ReadLine(), "holding");
    EXPECT_EQ(Admitted(name), kOpenings[i].admits);
    // Killed, the child runs no destructor, so the system has to release the file. That may take a
    // moment, hence the repeated tries.
    holder->Kill();
    EXPECT_TRUE(test::Eventually([&] { return Admitted(name) == "yyyy"; }));
  }
}

// Create empties an existing file, so the share check must come before the emptying.
TEST_F(Files, ARefusedCreationEmptiesNothing) {
  Write("old");
  const FileStream reader(name, FileMode::Read, FileShare::Read);
  EXPECT_FALSE(FileStream::TryOpen(name, FileMode::Create, FileShare::ReadWrite));
  EXPECT_FALSE(IsNotFoundError(SystemErrorCode()));
  EXPECT_EQ(ReadBytes(name), "old");
}

// The reader keeps trying the file that is being written. It may find none, be refused or get the
// whole content; "half" would mean that it got in between the two writes.
TEST_F(Files, AnEagerReaderNeitherFailsTheCreatorNorSeesHalfAFile) {
  constexpr int kFiles = 600;
  std::atomic<int> current = 0;
  std::jthread reader([&] {
    for (int i = 0; i < kFiles; i = current) {
      const auto file = FileStream::TryOpen(Concat(name, i), FileMode::Read, FileShare::Read);
      EXPECT_NE(file ? file->ReadToEnd() : "", "half");
    }
  });
  constexpr FileMode kModes[] = {FileMode::Create, FileMode::CreateNew, FileMode::OpenOrCreate};
  // `current` moves on only after the file is closed. Its last value, kFiles, ends the reader's
  // loop, without which the jthread's destructor would wait for ever.
  for (int i = 0; i < kFiles; current = ++i) {
    EXPECT_NO_THROW({
      FileStream file(Concat(name, i), kModes[i % 3], FileShare::Read);
      file.WriteBuffer("half");
      file.WriteBuffer(" and half");
    });
  }
}

TEST_F(Files, AnOutgoingFileIsReadByHandleAndKeepsWritersOut) {
  EXPECT_FALSE(OutgoingFile::Open(name, false));
  EXPECT_TRUE(IsNotFoundError(SystemErrorCode()));
  Write("0123456789");
  {
    const auto file = OutgoingFile::Open(name, false);
    ASSERT_TRUE(file);
    EXPECT_EQ(Admitted(name), "yy--");
    EXPECT_EQ(SizeOfHandle(file->Handle()), 10U);
    char bytes[8] = {};
    EXPECT_EQ(ReadHandleAt(file->Handle(), 7, bytes, sizeof bytes), 3U);
    EXPECT_STREQ(bytes, "789");
    EXPECT_EQ(ReadHandleAt(file->Handle(), 10, bytes, sizeof bytes), 0U);
    // An offset of 2^32 cut to 32 bits would be 0 and return 8 bytes instead of none.
    EXPECT_EQ(ReadHandleAt(file->Handle(), uint64_t{1} << 32, bytes, sizeof bytes), 0U);
  }
  const FileStream writer(name, FileMode::ReadWrite, FileShare::ReadWrite);
  // A writer that is already there makes the opening fail, and a failed opening must not delete
  // the file even though deletion was asked for.
  EXPECT_FALSE(OutgoingFile::Open(name, true));
  EXPECT_TRUE(FileExists(name));
}

TEST_ROLE(SendAndDelete) {
  auto file = OutgoingFile::Open(arguments[0], true);
  test::Say(file ? "open" : "failed");
  test::AwaitParent();
  // The file is closed while the process lives on, so the parent sees a deletion caused by closing
  // and not by the process ending.
  file.reset();
  test::Say("closed");
  test::AwaitParent();
}

TEST_F(Files, AnOutgoingFileIsDeletedWhenItCloses) {
  Write("content");
  const auto sender = test::StartRole(u"SendAndDelete", {name});
  ASSERT_EQ(sender->ReadLine(), "open");
  EXPECT_TRUE(FileExists(name));
  sender->WriteLine("");
  ASSERT_EQ(sender->ReadLine(), "closed");
  EXPECT_FALSE(FileExists(name));
}

// No opening allows a file to be deleted on close, so a scanner that holds a new file keeps it from
// being opened so. It is opened all the same, and removed once closed.
TEST_F(Files, AnOutgoingFileThatAnotherHoldsIsDeletedOnceClosed) {
  Write("content");
  EXPECT_EQ(FileSize(name), 7U);
  {
    const auto file = OutgoingFile::Open(name, true);
    ASSERT_TRUE(file);
    // Unlike a file opened without deletion, this one admits no opening from the table.
    EXPECT_EQ(Admitted(name), "----");
  }
  EXPECT_FALSE(FileExists(name));
  EXPECT_FALSE(FileSize(name));

  for (size_t i = 0; i < std::size(kOpenings); ++i) {
    Write("content");
    auto holder = std::make_unique<FileStream>(name, kOpenings[i].mode, kOpenings[i].share);
    auto file = OutgoingFile::Open(name, true);
    // Only an opening for reading lets the file be sent.
    const bool sent = kOpenings[i].mode == FileMode::Read;
    EXPECT_EQ(file != nullptr, sent) << i;
    // The holder goes first, so nothing stands in the way of the deletion when the outgoing file
    // closes.
    holder.reset();
    file.reset();
    EXPECT_EQ(FileExists(name), !sent) << i;
  }
}

// Windows deletes no read-only file, on close or by name; it is sent all the same, and its closing
// tells whether it went.
TEST_F(Files, AReadOnlyOutgoingFileIsSentAndItsClosingSaysWhetherItWent) {
  Write("content");
  std::u16string slashed = name;  // as both systems take it
  std::ranges::replace(slashed, u'\\', u'/');
  const std::filesystem::path path(slashed);
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  auto file = OutgoingFile::Open(name, true);
  ASSERT_TRUE(file);
  char bytes[8] = {};
  EXPECT_EQ(ReadHandleAt(file->Handle(), 0, bytes, sizeof bytes), 7U);
  // Either result is accepted, as long as it agrees with whether the file still exists.
  const bool gone = file->Close();
  EXPECT_EQ(FileExists(name), !gone);
  if (!gone) {
    // Write permission has to come back first, or the file could not be removed by name either.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    EXPECT_TRUE(RemoveFile(name));
  }
}

TEST_F(Files, AreDatedRenamedAndRemoved) {
  EXPECT_FALSE(FileWriteTime(name));
  // The quarter second shows whether fractions of a second survive being stored and read.
  const FileTime time(1'500'000'000s + 250ms);
  EXPECT_FALSE(SetFileWriteTime(name, time));

  Write("old");
  const std::u16string other = folder.Write(u"other", "newer");
  EXPECT_TRUE(std::chrono::abs(FileWriteTime(other).value() - FileTime::clock::now()) < 1h);
  EXPECT_TRUE(SetFileWriteTime(other, time));
  // Renaming replaces the existing "old". The five bytes of "newer" and the date set before must
  // both arrive under the new name.
  EXPECT_TRUE(RenameFile(other, name));
  EXPECT_FALSE(FileExists(other));
  EXPECT_EQ(test::ReadBytes(name).size(), 5U);
  EXPECT_TRUE(FileWriteTime(name) == time);

  EXPECT_TRUE(RemoveFile(name));
  EXPECT_FALSE(RemoveFile(name));
  EXPECT_TRUE(IsNotFoundError(SystemErrorCode()));
}

TEST_F(Files, FoldersAreCreatedAndRemovedAsTrees) {
  // Either delimiter and a trailing one are accepted, missing parents are made, and a folder that
  // exists already counts as success.
  EXPECT_TRUE(CreateFolders(folder.Path(u"a\\b/c\\")));
  EXPECT_TRUE(CreateFolders(folder.Path(u"a/b")));
  EXPECT_TRUE(FolderExists(folder.Path(u"a/b\\c")));
  EXPECT_FALSE(FileExists(folder.Path(u"a")));

  const std::u16string file = folder.Write(u"a\\b\\file", "");
  EXPECT_FALSE(FolderExists(file));
  EXPECT_FALSE(CreateFolders(file));
  EXPECT_FALSE(CreateFolders(file + u"\\below"));
  EXPECT_FALSE(CreateFolders(u""));

  EXPECT_TRUE(RemoveFolderTree(folder.Path(u"a\\")));
  EXPECT_FALSE(FolderExists(folder.Path(u"a")));
  // Removing a tree that is already gone succeeds, unlike RemoveFile on a missing file.
  EXPECT_TRUE(RemoveFolderTree(folder.Path(u"a")));

  EXPECT_TRUE(FolderExists(SystemTempFolder()));
  EXPECT_TRUE(IsPathDelimiter(SystemTempFolder().back()));
}

TEST_F(Files, AreListedByPattern) {
  for (const auto* file : {u"a.in", u"Ab.IN", u"b.input", u"aba", u"sub.in\\c.in"}) {
    folder.Write(file, "");
  }
  // Case is ignored, and "*" is the only wildcard: "?.in" does not find "a.in". "ab*ba" needs four
  // characters, so the "b" of "aba" cannot serve twice. The folder "sub.in" and the file inside it
  // are not listed.
  const struct {
    std::u16string_view pattern;
    std::vector<std::u16string> names;
  } cases[] = {
      {u"*", {u"a.in", u"Ab.IN", u"b.input", u"aba"}},
      {u"*.in", {u"a.in", u"Ab.IN"}},
      {u"A*b*n", {u"Ab.IN"}},
      {u"ABA", {u"aba"}},
      {u"ab*ba", {}},
      {u"?.in", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(ListFiles(folder.Path(), c.pattern), UnorderedElementsAreArray(c.names));
  }
  EXPECT_THAT(ListFolders(WithoutTrailingDelimiter(folder.Path())),
              UnorderedElementsAre(u"sub.in"));
  EXPECT_THROW(ListFiles(folder.Path(u"none"), u"*"), EOSError);
}

}  // namespace
}  // namespace platform
