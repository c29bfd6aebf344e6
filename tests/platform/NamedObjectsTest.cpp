#include "platform/NamedObjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace platform {
namespace {

using namespace test;

template <typename Function>
auto OnOtherThread(Function function) {
  return std::async(std::launch::async, function).get();
}

bool IsFree(Mutex& mutex) {
  return OnOtherThread([&] { return mutex.Wait(0) && mutex.Release(); });
}

// A wait also succeeds when its limit runs out on an object that has become free, so a lost wake-up
// shows only in a wait without one. The test then hangs until the runner ends it.
bool TakeAndRelease(Mutex& mutex) { return mutex.Wait(kWaitForever) && mutex.Release(); }

std::atomic_ref<uint32_t> CounterIn(Mapping& mapping) {
  return std::atomic_ref(*reinterpret_cast<uint32_t*>(mapping.MapView(sizeof(uint32_t))));
}

std::u16string PipeName() { return UniqueName(u"\\\\.\\pipe\\claim"); }

TEST_ROLE(HoldObjects) {
  Mutex mutex(arguments[0] + u".mutex");
  const Event event(arguments[0] + u".event", true, true);
  Mapping mapping(arguments[0] + u".shm", 100);
  CounterIn(mapping) = 7;
  ASSERT_TRUE(mutex.Wait(0));
  Say("holding");
  AwaitParent();
}

TEST(NamedObjects, AreSharedByNameAsTheirCreatorMadeThem) {
  const std::u16string name = UniqueName(u"Global\\shared/%");
  const auto child = StartRole(u"HoldObjects", {name});
  ASSERT_EQ(child->ReadLine(), "holding");

  Mutex mutex(name + u".mutex");
  Event event(name + u".event", false, false);
  Mapping mapping(name + u".shm", 100'000);
  EXPECT_FALSE(mutex.Created() || event.Created() || mapping.Created());
  EXPECT_FALSE(mutex.Wait(0) || mutex.Wait(20) || mutex.Release());
  EXPECT_TRUE(event.Wait(0) && event.Wait(0));
  EXPECT_EQ(mapping.MapView(4097), nullptr);
  EXPECT_NE(SystemErrorCode(), 0u);
  EXPECT_EQ(CounterIn(mapping), 7u);
  EXPECT_NE(Mapping(name + u".shm", 1).MapView(4096), nullptr);

  child->Kill();
  EXPECT_TRUE(mutex.Wait(0));
  EXPECT_FALSE(Event(name + u".event", true, false).Created());
}

TEST(NamedObjects, EndWithTheirLastHolder) {
  for (const bool killed : {false, true}) {
    const std::u16string name = UniqueName(u"ending");
    const auto child = StartRole(u"HoldObjects", {name});
    ASSERT_EQ(child->ReadLine(), "holding");
    if (killed) child->Kill();
    EXPECT_EQ(child->Wait() != 0, killed);

    Event event(name + u".event", true, false);
    Mapping mapping(name + u".shm", 100);
    EXPECT_TRUE(Mutex(name + u".mutex").Created() && event.Created() && mapping.Created());
    EXPECT_FALSE(event.Wait(0));
    EXPECT_EQ(CounterIn(mapping), 0u);
  }
}

TEST(NamedObjects, NameOneObjectOfOneKind) {
  const std::u16string name = UniqueName(u"name");
  const Mutex mutex(name);
  EXPECT_NE(mutex.Handle(), 0u);
  EXPECT_FALSE(Mutex(u"Local\\" + name).Created());
  EXPECT_THROW(Event(name, true, false), EOSError);
  EXPECT_THROW(Mapping(name, 1), EOSError);
  EXPECT_THROW(Mapping(u"", 0), EOSError);

  const Event unnamed(u"", true, true);
  EXPECT_FALSE(Event(u"", true, false).Wait(0));
}

TEST(NamedObjects, HaveOneCreatorAndLeaveNothingBehind) {
  const TempFolder folder;
  const ScopedEnvironment objects(u"VELMOR_OBJECT_DIR", folder.Path());
  const std::u16string name = UniqueName(u"churn");
  std::atomic<int> inside = 0;
  std::vector<std::jthread> threads(4);
  for (auto& thread : threads) {
    thread = std::jthread([&] {
      for (int i = 0; i < 300; ++i) {
        Mutex mutex(name);
        ASSERT_TRUE(mutex.Wait(kWaitForever));
        EXPECT_EQ(++inside, 1);
        std::this_thread::yield();
        --inside;
        mutex.Release();
      }
    });
  }
  threads.clear();
  EXPECT_THAT(ListFiles(folder.Path(), u"*"), testing::IsEmpty());
}

TEST(Mutex, BelongsToAThreadThroughAnyOpening) {
  const std::u16string name = UniqueName(u"owned");
  Mutex kept(name);
  {
    Mutex closed(name);
    ASSERT_TRUE(closed.Wait(0) && kept.Wait(0));
  }
  EXPECT_FALSE(OnOtherThread([&] { return kept.Release(); }));
  EXPECT_TRUE(kept.Release());
  EXPECT_FALSE(IsFree(kept));
  EXPECT_TRUE(kept.Release());
  EXPECT_TRUE(IsFree(kept));
  EXPECT_FALSE(kept.Release());
}

TEST(Mutex, IsAbandonedByAThreadWhateverElseItOwned) {
  Mutex first(u"");
  Mutex released(u"");
  Mutex last(u"");
  auto closedByOwner = std::make_unique<Mutex>(UniqueName(u"closed"));
  auto closedByOther = std::make_unique<Mutex>(UniqueName(u"closed"));
  std::promise<void> owning;
  std::promise<void> closed;
  const std::jthread owner([&] {
    for (Mutex* mutex :
         {&first, &first, closedByOther.get(), &released, closedByOwner.get(), &last}) {
      EXPECT_TRUE(mutex->Wait(0));
    }
    owning.set_value();
    closed.get_future().wait();
    closedByOwner.reset();
    EXPECT_TRUE(released.Release());
  });
  owning.get_future().wait();
  closedByOther.reset();
  closed.set_value();

  EXPECT_TRUE(TakeAndRelease(first) && TakeAndRelease(released) && TakeAndRelease(last));
  EXPECT_TRUE(IsFree(first));
}

TEST(Mutex, OfAKilledOwnerReachesEveryWaiter) {
  const std::u16string name = UniqueName(u"abandoned");
  const auto child = StartRole(u"HoldObjects", {name});
  ASSERT_EQ(child->ReadLine(), "holding");
  int turns = 0;
  std::atomic<int> waiting = 0;
  std::vector<std::jthread> waiters(3);
  for (auto& waiter : waiters) {
    waiter = std::jthread([&] {
      Mutex mutex(name + u".mutex");
      Event never(u"", true, false);
      ++waiting;
      EXPECT_EQ(Waitable::WaitAny(std::array<Waitable*, 2>{&never, &mutex}, kWaitForever), 1u);
      ++turns;
      EXPECT_TRUE(mutex.Release());
    });
  }
  EXPECT_TRUE(Eventually([&] { return waiting == 3; }));
  child->Kill();
  waiters.clear();
  EXPECT_EQ(turns, 3);
}

// Opens, takes, signals and closes on several threads until it is killed.
TEST_ROLE(Contend) {
  std::vector<std::jthread> threads(3);
  for (auto& thread : threads) {
    thread = std::jthread([&] {
      for (;;) {
        Mutex mutex(arguments[0] + u".mutex");
        Event event(arguments[0] + u".event", false, false);
        for (int i = 0; i < 100; ++i) {
          mutex.Wait(kWaitForever);
          event.Set();
          mutex.Release();
        }
      }
    });
  }
}

TEST(NamedObjects, OutliveAProcessThatIsKilledAtAnyMoment) {
  const std::u16string name = UniqueName(u"contended");
  Mutex mutex(name + u".mutex");
  Event event(name + u".event", false, false);
  for (int round = 0; round < 20; ++round) {
    event.Reset();
    const auto child = StartRole(u"Contend", {name});
    const std::jthread rival([&](const std::stop_token& stop) {
      while (!stop.stop_requested()) ASSERT_TRUE(TakeAndRelease(mutex));
    });
    for (int i = 0; i <= round * 5; ++i) ASSERT_TRUE(event.Wait(kWaitForever));
    child->Kill();
    EXPECT_TRUE(TakeAndRelease(mutex));
  }
}

TEST(Waitable, WaitAnyTakesOnlyTheFirstThatIsSignalled) {
  Event unset(u"", true, false);
  Event automatic(u"", false, true);
  Event manual(u"", true, true);
  Mutex mutex(u"");
  const std::array<Waitable*, 4> objects{&unset, &automatic, &manual, &mutex};
  EXPECT_EQ(Waitable::WaitAny(objects, 0), 1u);
  EXPECT_EQ(Waitable::WaitAny(objects, 0), 2u);
  EXPECT_EQ(Waitable::WaitAny(objects, 0), 2u);
  EXPECT_TRUE(IsFree(mutex));
  manual.Reset();
  EXPECT_EQ(Waitable::WaitAny(objects, 0), 3u);
  EXPECT_EQ(OnOtherThread([&] { return Waitable::WaitAny(objects, 20); }), std::nullopt);
  EXPECT_TRUE(mutex.Release());

  EXPECT_EQ(Waitable::WaitAny({}, 0), std::nullopt);
  EXPECT_EQ(Waitable::WaitAny(std::vector<Waitable*>(65, &mutex), 0), std::nullopt);
}

constexpr uint32_t kRallies = 2000;

TEST_ROLE(ReturnEvents) {
  Event ping(arguments[0] + u".ping", false, false);
  Event pong(arguments[0] + u".pong", false, false);
  Mapping mapping(arguments[0], 4);
  const auto counter = CounterIn(mapping);
  for (uint32_t i = 0; i < kRallies; ++i) {
    ASSERT_TRUE(ping.Wait(kWaitForever));
    ++counter;
    pong.Set();
  }
}

TEST(Event, WakesAnotherProcessEachTime) {
  const std::u16string name = UniqueName(u"rally");
  Event ping(name + u".ping", false, false);
  Event pong(name + u".pong", false, false);
  Event never(u"", true, false);
  Mapping mapping(name, 4);
  const auto counter = CounterIn(mapping);
  const auto child = StartRole(u"ReturnEvents", {name});
  for (uint32_t i = 1; i <= kRallies; ++i) {
    ping.Set();
    ASSERT_EQ(Waitable::WaitAny(std::array<Waitable*, 2>{&never, &pong}, kWaitForever), 1u);
    ASSERT_EQ(counter, i);
  }
  EXPECT_EQ(child->Wait(), 0);
}

TEST(Event, ManualReleasesAllWaitersEvenIfResetAtOnce) {
  Event event(u"", true, false);
  std::atomic<int> released = 0;
  std::vector<std::jthread> waiters(3);
  for (auto& waiter : waiters) waiter = std::jthread([&] { released += event.Wait(60'000); });
  EXPECT_TRUE(Eventually([&] {
    event.Set();
    event.Reset();
    return released == 3;
  }));
}

TEST_ROLE(HoldClaim) {
  const auto claim = InstanceClaim::TryClaim(arguments[0]);
  Say(claim ? "claimed" : "refused");
  AwaitParent();
}

TEST(InstanceClaim, HasOneHolderUntilThatEnds) {
  const std::u16string name = PipeName();
  auto claim = InstanceClaim::TryClaim(name);
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(InstanceClaim::TryClaim(name), nullptr);
  EXPECT_NE(InstanceClaim::TryClaim(PipeName()), nullptr);
  EXPECT_EQ(StartRole(u"HoldClaim", {name})->ReadLine(), "refused");

  claim.reset();
  const auto child = StartRole(u"HoldClaim", {name});
  ASSERT_EQ(child->ReadLine(), "claimed");
  EXPECT_EQ(InstanceClaim::TryClaim(name), nullptr);
  child->Kill();
  EXPECT_NE(InstanceClaim::TryClaim(name), nullptr);
}

TEST(InstanceClaim, IsNeverWonTwiceAtOnce) {
  for (int round = 0; round < 100; ++round) {
    const std::u16string name = PipeName();
    std::atomic<int> ready = 0;
    const auto claim = [&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      return InstanceClaim::TryClaim(name);
    };
    auto rival = std::async(std::launch::async, claim);
    const auto ours = claim();
    const auto theirs = rival.get();
    ASSERT_FALSE(ours && theirs);
  }
}

}  // namespace
}  // namespace platform
