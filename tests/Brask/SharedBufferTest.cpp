/*
 * Exercises a named text buffer in shared memory, both through its classes and through a raw view
 * of the same mapping. The mapping starts with 128 slot bits, followed by capacity, length and
 * text. An opening claims a free slot by owning that slot's mutex and setting its bit, and a write
 * signals the events of the slots whose bits are set. Roles started as child processes show what
 * happens when another process holds a slot or dies with it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Brask/RawMemory.h"
#include "Brask/bkShareB.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace {

using namespace brask;
using namespace std::literals;
using namespace testing;

constexpr int32_t kSize = 8;

std::unique_ptr<TSharedStr> Open(std::u16string_view name, bool isReadonly = false) {
  // The global flag puts "Global\" before the name, which is why the fixture derives fGlobalName
  // for its raw access.
  return TSharedStr::CreateNamed(name, kSize, isReadonly, /*isGlobal=*/true, kLongestWaitMS);
}

class SharedBuffer : public Test {
 protected:
  int32_t FirstSlots() const { return fRaw.Int(0); }

  const std::u16string fName = test::UniqueName(u"buffer");
  const std::u16string fGlobalName = u"Global\\" + fName;
  // Created before a test opens a buffer and destroyed after the test body, so the contents
  // survive the closing of all buffers and can still be inspected. It also fixes the size of the
  // mapping: later openings get no more than the pages it occupies.
  test::RawMemory fRaw{fGlobalName + u".shm", 24 + kSize};
};

TEST_F(SharedBuffer, KeepsTheLayoutAndCutsALongText) {
  const auto writer = Open(fName);
  EXPECT_TRUE(writer->SetGlobalUTF8String("0123456789"));
  EXPECT_EQ(fRaw.Bytes(0, 16), "\1" + std::string(15, '\0'));
  // The stored length is 10, that of the whole text, although only the 8 bytes of the capacity
  // were copied. Readers therefore have to limit the length themselves.
  EXPECT_EQ(fRaw.Bytes(16, 17), "\x08\0\0\0\x0A\0\0\0"s + "01234567" + '\0');
  EXPECT_EQ(writer->GlobalUTF8String(), "01234567");

  const struct {
    int32_t capacity, length;
    // Another process may have written anything here. A length of 5 is cut to a capacity of 2,
    // negative numbers give an empty text, and two huge numbers still give no more than the 8
    // bytes that this opening mapped.
    std::string_view text;
  } headers[] = {{2, 5, "01"}, {8, -1, ""}, {-1, 5, ""}, {INT32_MAX, INT32_MAX, "01234567"}};
  for (const auto& header : headers) {
    fRaw.SetInt(16, header.capacity);
    fRaw.SetInt(20, header.length);
    EXPECT_EQ(writer->GlobalUTF8String(), header.text);
  }
}

TEST_F(SharedBuffer, OnlyAWritableOpeningEmptiesTheText) {
  const test::LogCapture log;
  const auto writer = Open(fName);
  writer->SetGlobalUTF8String("é");
  const auto reader = Open(fName, /*isReadonly=*/true);
  const auto fixed = TbkSharedBuf::CreateComplexNamed(fName, kSize, true, false, true, 1000);
  EXPECT_FALSE(reader->SetGlobalUTF8String("no"));
  EXPECT_EQ(reader->GlobalUTF8String(), "é");
  EXPECT_THAT(log.Messages(),
              ElementsAre("INFO TSharedStr GlobalName = " + platform::Utf8(fGlobalName),
                          EndsWith("·SetGlobalUTF8String: attempted to save when readonly")));
  // This temporary closes at the end of the statement, but opening it for writing has already
  // emptied the text for everyone.
  Open(fName);
  EXPECT_EQ(reader->GlobalUTF8String(), "");
}

TEST_F(SharedBuffer, AWriteWakesTheOthersAlsoOnTheSameThread) {
  std::atomic<int> own = 0;
  std::atomic<int> heard = 0;
  auto first = Open(fName);
  const auto second = Open(fName);
  EXPECT_EQ(FirstSlots(), 0b11);
  first->SetOnChange([&](TbkSharedBuf&) { ++own; });
  second->SetOnChange([&](TbkSharedBuf& buffer) {
    EXPECT_EQ(buffer.GlobalUTF8String(), "news");
    ++heard;
    // The second notification further down arrives only if the thread survives this exception.
    throw platform::Exception(u"does not end the thread");
  });

  first->SetGlobalUTF8String("news");
  ASSERT_TRUE(test::Eventually([&] { return heard == 1; }));
  // Until now the first buffer skipped its own signals, so the write above left own at 0; Changed
  // then makes it 1.
  first->SetIgnoreOwnChanges(false);
  first->Changed();
  ASSERT_TRUE(test::Eventually([&] { return heard == 2; }));
  // Nothing waits for own to be counted, so the check below relies on closing to finish a notice
  // that is already signalled. Closing also clears bit 0 and leaves 0b10.
  first.reset();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(FirstSlots(), 0b10);
}

TEST_F(SharedBuffer, ClosingReleasesTheSlotsMutex) {
  // While another handle keeps the mutex alive, merely closing ours would leave it owned.
  platform::Mutex slotMutex(fGlobalName + u".1.mutex");
  Open(fName);
  // The attempt is made on another thread because a mutex lets its owner in again: on this thread
  // the wait would succeed even if the slot were still owned.
  std::thread([&] { EXPECT_TRUE(slotMutex.Wait(0) && slotMutex.Release()); }).join();
}

TEST_ROLE(Participant) {
  const auto buffer = Open(arguments[0]);
  buffer->SetOnChange([](TbkSharedBuf& changed) { test::Say(changed.GlobalUTF8String()); });
  // Said after the handler is set, so the parent cannot write before anybody listens.
  test::Say("open");
  test::AwaitParent();
}

TEST_F(SharedBuffer, ReachesAnotherProcessAndReclaimsItsSlot) {
  const auto peer = test::StartRole(u"Participant", {fName});
  ASSERT_EQ(peer->ReadLine(), "open");
  EXPECT_FALSE(platform::Mutex(fGlobalName + u".1.mutex").Wait(0));
  const auto second = Open(fName);
  second->SetGlobalUTF8String("COVER");
  EXPECT_EQ(peer->ReadLine(), "COVER");

  // A killed process clears nothing: its bit stays set, while Windows abandons its mutex.
  peer->Kill();
  // Opened before the signal, since the dead process no longer keeps the event alive. Changed
  // still signals slot 1 because its bit is set; the next opening then takes that slot over, so
  // the bits are 0b11 and not 0b111.
  platform::Event firstSlot(fGlobalName + u".1.event", false, false);
  second->Changed();
  EXPECT_TRUE(firstSlot.Wait(0));
  const auto successor = Open(fName);
  EXPECT_EQ(FirstSlots(), 0b11);
}

TEST_ROLE(HoldAllSlots) {
  std::vector<std::unique_ptr<platform::Mutex>> slots;
  // 128 mutexes match the 16 bytes of slot bits. This live process owns them all, so an opening
  // can neither take nor reclaim a slot.
  for (int n = 1; n <= 128; ++n) {
    const std::u16string name = platform::Concat(arguments[0], u'.', n, u".mutex");
    slots.emplace_back(std::make_unique<platform::Mutex>(name))->Wait(0);
  }
  test::Say("holding");
  test::AwaitParent();
  for (const auto& slot : slots) slot->Release();
}

TEST_F(SharedBuffer, WorksWithoutASlot) {
  const auto peer = test::StartRole(u"HoldAllSlots", {fGlobalName});
  ASSERT_EQ(peer->ReadLine(), "holding");
  for (const size_t offset : {0, 4, 8, 12}) fRaw.SetInt(offset, -1);
  platform::Event lastSlot(fGlobalName + u".128.event", false, false);

  EXPECT_TRUE(Open(fName)->SetGlobalUTF8String("x"));
  EXPECT_TRUE(lastSlot.Wait(0));
  // Bits that are still all set show that the opening without a slot cleared none when it closed.
  EXPECT_EQ(fRaw.Bytes(0, 16), std::string(16, '\xFF'));
}

TEST_F(SharedBuffer, AFailedOpeningIsLoggedAndShows) {
  const test::LogCapture log;
  // One MiB is more than the mapping made by fRaw can show, so the view fails. The factory still
  // returns an object, whose operations then yield false, an empty text or 0.
  const auto buffer = TSharedStr::CreateNamed(fName, 1 << 20, false, true, 1000);
  EXPECT_FALSE(buffer->IsOpen());
  EXPECT_FALSE(buffer->SetGlobalUTF8String("lost"));
  EXPECT_EQ(buffer->GlobalUTF8String(), "");
  EXPECT_EQ(buffer->GlobalSize(), 0);
  EXPECT_THAT(log.Messages(),
              ElementsAre(StartsWith("ERROR TSharedMem.MapMemory nil·"),
                          "ERROR GlobalName \"" + platform::Utf8(fGlobalName) +
                              ".shm\" in use / locked. Cannot create TSharedMem.",
                          "ERROR TSharedStr.CreateSharedMem", StartsWith("EXCEPTION")));
  EXPECT_THROW(TSharedBuf::CreateNamed(fName, kSize, false, true, 0), platform::EAssertionFailed);
}

// A wait of 0 would keep the notification thread spinning.
TEST_F(SharedBuffer, RefusesAWaitOfZero) {
  // Another kind of exception passes through and fails the test; "opened" makes a missing refusal
  // readable in the comparison.
  const auto refusal = [](const std::function<void()>& open) -> std::string {
    try {
      open();
    } catch (const platform::EAssertionFailed& error) {
      return platform::Utf8(platform::MessageOf(error));
    }
    return "opened";
  };
  EXPECT_EQ(refusal([&] { TbkSharedBuf::CreateComplexNamed(fName, kSize, false, false, true, 0); }),
            "CreateComplexNamed: TimeoutMS must be above 0");
  EXPECT_EQ(refusal([&] { TSharedStr::CreateNamed(fName, kSize, false, true, 0); }),
            "CreateNamed: TimeoutMS must be above 0");
}

TEST_F(SharedBuffer, ANewNameOrALargerSizeOpensItAgain) {
  const auto buffer = TSharedBuf::CreateNamed(fName + u"x", kSize, false, false, 1000);
  EXPECT_EQ(buffer->GlobalName(), u"Local\\" + fName + u"x");
  // A smaller size is ignored, so the buffer keeps 8; only a larger one opens it again.
  buffer->SetGlobalSize(kSize - 1);
  EXPECT_EQ(buffer->GlobalSize(), kSize);
  buffer->SetGlobalSize(100);
  EXPECT_EQ(buffer->GlobalSize(), 100);
  buffer->SetGlobalName(fGlobalName);
  EXPECT_EQ(FirstSlots(), 1);
  EXPECT_EQ(fRaw.Int(16), 100);
}

TEST(SlotRegistry, CountsBitsFromTheLeastSignificant) {
  std::string bytes = "\xFF\x01";
  TbkCustomMemStream stream(std::as_writable_bytes(std::span(bytes)));
  TSharedSlotRegistry slots(stream);
  // Bits 0 to 8 are set, so 9 is the first free one; the callback refuses it and 10 is taken.
  // Removing the odd indexes 1, 3, 5 and 7 leaves 0x55 and 0x05, six bits set and ten clear.
  EXPECT_EQ(slots.AllocateFirst([](int32_t index) { return index != 9; }), 10);
  EXPECT_EQ(slots.DeallocateEach([](int32_t index) { return index % 2 == 1; }), 4);
  EXPECT_EQ(bytes, "\x55\x05");
  EXPECT_EQ(slots.CountOf(false), 10);
  EXPECT_THROW(slots.GetItem(16), platform::ERangeError);
  EXPECT_THROW(slots.SetItem(-1, true), platform::ERangeError);
  slots.Clear();
  EXPECT_EQ(slots.CountOf(true), 0);
}

}  // namespace
