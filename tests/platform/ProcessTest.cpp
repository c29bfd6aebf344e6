#include "platform/Process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/NamedObjects.h"
#include "platform/Path.h"
#include "platform/Programs.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace platform {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::IsEmpty;

TEST_ROLE(Echo) {
  for (const std::u16string& argument : arguments) Say(Utf8(argument));
  AwaitParent();
  Say("done");
}

TEST_ROLE(Fail) { throw Exception(u"this failure is expected"); }

TEST_ROLE(Hang) {
  Say("hanging");
  Event(u"", true, false).Wait(kWaitForever);
}

TEST_ROLE(StartHangingChild) {
  const auto child = StartRole(u"Hang");
  child->ReadLine();
  Say(std::to_string(child->Pid()));
  AwaitParent();
}

TEST(Process, RunsUntilItEndsThoughNobodyCollectsIt) {
  EXPECT_EQ(ProcessRunState(CurrentProcessId()), RunState::Running);
  for (const uint32_t none : {0u, 0x7FFFFFF0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ProcessRunState(none), RunState::NotRunning) << none;
  }
  const auto child = StartRole(u"Echo");
  EXPECT_EQ(ProcessRunState(child->Pid()), RunState::Running);
  child->WriteLine("end");
  EXPECT_TRUE(Eventually([&] { return ProcessRunState(child->Pid()) == RunState::NotRunning; }));
  child->WriteLine("to nobody");
  EXPECT_EQ(child->Wait(), 0);
}

TEST(Process, ThatIsBeingStartedKeepsNoFileOfOursLocked) {
  const TempFolder folder;
  auto starts = std::async(std::launch::async, [] {
    for (int i = 0; i < 20; ++i) StartRole(u"Echo");
  });
  while (starts.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ASSERT_TRUE(FileStream::TryOpen(folder.Path(u"a"), FileMode::OpenOrCreate, FileShare::Read));
  }
}

TEST(Process, KnowsItself) {
  EXPECT_NE(std::async(std::launch::async, CurrentThreadId).get(), CurrentThreadId());
  EXPECT_FALSE(ModuleIsLibrary());
  EXPECT_NE(ModuleHandle(), 0u);
  EXPECT_EQ(ModuleFileName(), ProgramFileName());
  EXPECT_EQ(FileNameOf(ProgramFileName()), Concat(u"platform_test", kProgramSuffix));
  EXPECT_EQ(FullPathOf(u"a\\..\\b"), FullPathOf(u"b"));

  const ResourceUsage usage = CurrentResourceUsage();
  EXPECT_GT(usage.residentBytes, 0u);
  EXPECT_GT(usage.threads, 0u);
}

TEST(Process, KeepsEnvironmentValuesOfAnyLength) {
  for (const size_t length : {1, 259, 260, 261, 5000, 0}) {
    const std::u16string value(length, u'\u20AC');
    SetEnvironmentValue(u"VELMOR_PROBE", value);
    EXPECT_EQ(EnvironmentValue(u"VELMOR_PROBE"), value);
  }
}

TEST(ChildProcess, GetsItsArgumentsUnchanged) {
  const RoleArguments arguments{u"",       u"a b",          u"\"q\"", u"end\\",
                                u"\\\\\"", u"\u20AC\u4E2D", u"*",     u"\tx\t"};
  const auto child = StartRole(u"Echo", arguments);
  EXPECT_EQ(child->Wait(), 0);
  for (const std::u16string& argument : arguments) EXPECT_EQ(child->ReadLine(), Utf8(argument));
  EXPECT_EQ(child->ReadLine(), "done");
  EXPECT_EQ(child->ReadLine(), std::nullopt);
}

TEST(ChildProcess, ReportsFailures) {
  EXPECT_THROW(ChildProcess(TempFolder().Path(u"missing"), {}), EOSError);
  EXPECT_EQ(StartRole(u"Fail")->Wait(), 1);
}

TEST(ChildProcess, OutlivesItsStartingThreadButNotItsParent) {
  const auto child = std::async(std::launch::async, [] {
                       auto started = StartRole(u"Echo", {u"running"});
                       started->ReadLine();
                       return started;
                     }).get();
  EXPECT_EQ(child->Wait(), 0);

  const auto parent = StartRole(u"StartHangingChild");
  const uint32_t pid = std::stoul(parent->ReadLine().value());
  EXPECT_EQ(ProcessRunState(pid), RunState::Running);
  parent->Kill();
  EXPECT_TRUE(Eventually([&] { return ProcessRunState(pid) == RunState::NotRunning; }));
}

TEST(ChildProcess, InheritsNoNamedObject) {
  const std::u16string name = UniqueName(u"inherited");
  auto event = std::make_unique<Event>(name, true, false);
  const auto child = StartRole(u"Hang");
  ASSERT_EQ(child->ReadLine(), "hanging");
  event.reset();
  EXPECT_TRUE(Event(name, true, false).Created());
}

TEST(Library, HasItsOwnModuleAndMayLeaveAMutexOwned) {
  const std::u16string fileName =
      Concat(FolderOf(ProgramFileName()), u"platform_probe", kLibrarySuffix);
  EXPECT_THROW(Library(Concat(u"missing-", FileNameOf(fileName))), Exception);

  const std::u16string name = UniqueName(u"probed");
  Mutex mutex(name);
  std::thread([&] {
    {
      const Library library(fileName);
      EXPECT_EQ(library.Export<void (*)()>("Missing"), nullptr);
      EXPECT_EQ(library.Export<const char16_t* (*)()>("LibraryFileName")(), fileName);
      EXPECT_TRUE(library.Export<bool (*)(const char16_t*)>("TakeMutex")(name.c_str()));
    }
    EXPECT_TRUE(mutex.Wait(0) && mutex.Release());
  }).join();
  EXPECT_TRUE(mutex.Wait(kWaitForever) && mutex.Release());
}

// Waits as a hub does, until it has learnt of `count` files.
std::set<std::u16string> Learn(FolderWatcher& watcher, const TempFolder& folder, size_t count) {
  std::set<std::u16string> files;
  while (files.size() < count) {
    const std::vector<std::u16string> names = watcher.Wait().value();
    files.insert(names.begin(), names.end());
    if (!names.empty()) continue;
    for (const std::u16string& sub : ListFolders(folder.Path())) {
      for (const std::u16string& name : ListFiles(folder.Path(sub), u"*")) {
        files.insert(Concat(sub, u'\\', name));
      }
    }
  }
  return files;
}

TEST(FolderWatcher, NamesFilesWrittenOrMovedThere) {
  const TempFolder folder;
  folder.Write(u"old\\before", "x");
  const std::u16string outside = folder.Write(u"old\\deeper\\outside", "x");
  FolderWatcher watcher(folder.Path());
  folder.Write(u"top", "x");
  folder.Write(u"old\\written", "x");
  ASSERT_TRUE(RenameFile(outside, folder.Path(u"old\\moved")));

  std::set<std::u16string> names;
  while (!names.contains(u"old\\moved")) {
    const std::vector<std::u16string> more = watcher.Wait().value();
    ASSERT_THAT(more, testing::Not(IsEmpty()));
    names.insert(more.begin(), more.end());
  }
  names.erase(u"old\\deeper");
  EXPECT_THAT(names, ElementsAre(u"old\\moved", u"old\\written", u"top"));
}

// The names that it gives until it names `last`.
std::set<std::u16string> NamesUntil(FolderWatcher& watcher, std::u16string_view last) {
  std::set<std::u16string> names;
  while (!names.contains(std::u16string(last))) {
    const std::vector<std::u16string> more = watcher.Wait().value();
    EXPECT_THAT(more, testing::Not(IsEmpty()));
    if (more.empty()) break;
    names.insert(more.begin(), more.end());
  }
  return names;
}

TEST(FolderWatcher, NamesFilesRemovedOrMovedAwayOnlyWhenAsked) {
  const TempFolder folder;
  folder.Write(u"sub\\removed", "x");
  folder.Write(u"sub\\moved", "x");
  FolderWatcher arrivals(folder.Path());
  FolderWatcher all(folder.Path(), FolderWatcher::Reports::AlsoRemovals);
  ASSERT_TRUE(RemoveFile(folder.Path(u"sub\\removed")));
  ASSERT_TRUE(RenameFile(folder.Path(u"sub\\moved"), folder.Path(u"elsewhere")));
  folder.Write(u"last", "x");

  EXPECT_THAT(NamesUntil(all, u"last"),
              ElementsAre(u"elsewhere", u"last", u"sub\\moved", u"sub\\removed"));
  EXPECT_THAT(NamesUntil(arrivals, u"last"), ElementsAre(u"elsewhere", u"last"));
}

TEST(FolderWatcher, MissesNoFileInNewSubFolders) {
  const TempFolder folder;
  FolderWatcher watcher(folder.Path());
  const std::jthread writer([&] {
    for (int i = 0; i < 1000; ++i) folder.Write(Concat(u"app", i / 50, u'\\', i), "x");
  });
  EXPECT_EQ(Learn(watcher, folder, 1000).size(), 1000u);
}

TEST(FolderWatcher, EndsWhenCancelled) {
  const TempFolder folder;
  EXPECT_THROW(FolderWatcher(folder.Path(u"missing")), EOSError);
  FolderWatcher watcher(folder.Path());
  auto waiting = std::async(std::launch::async, [&] { return watcher.Wait(); });
  watcher.Cancel();
  EXPECT_EQ(waiting.get(), std::nullopt);
  folder.Write(u"late", "x");
  EXPECT_EQ(watcher.Wait(), std::nullopt);
}

TEST(FolderWatcher, EndsWithItsFolder) {
  const TempFolder folder;
  ASSERT_TRUE(CreateFolders(folder.Path(u"in")));
  FolderWatcher watcher(folder.Path(u"in"));
  RemoveFolderTree(folder.Path(u"in"));
  // Wine puts the removal off for as long as the folder is watched.
  if (FolderExists(folder.Path(u"in"))) watcher.Cancel();
  EXPECT_EQ(watcher.Wait(), std::nullopt);
}

}  // namespace
}  // namespace platform
