#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "Brask/RawMemory.h"
#include "Brask/bkMemConnection.h"
#include "platform/Format.h"
#include "support/Fixtures.h"
#include "support/Roles.h"

namespace {

using namespace brask;
using namespace std::literals;
using namespace testing;
using enum TEndpointSelection;
using platform::Concat;

constexpr uint32_t kPatience = 30000;

class Connection : public Test {
 protected:
  bool IsSet(std::u16string_view event) const {
    return platform::Event(Concat(fName, u'.', event, u".event"), true, false).Wait(0);
  }

  const std::u16string fName = test::UniqueName(u"Global\\port");
  TSharedMemConnectionStream fServer{fName, epServer};
  TSharedMemConnectionStream fClient{fName};
  test::RawMemory fRaw{fName + u".shm", 8192};
};

TEST_F(Connection, KeepsTheLayoutAndTheEventRules) {
  ASSERT_TRUE(fClient.Connect(epClient));
  const struct {
    TSharedMemConnectionStream &writer, &reader;
    size_t offset;
    std::u16string_view r, w;
  } directions[] = {{fClient, fServer, 0, u"r1", u"w1"}, {fServer, fClient, 4096, u"r2", u"w2"}};
  for (const auto& d : directions) {
    EXPECT_FALSE(d.reader.DataAvalable());
    EXPECT_TRUE(d.writer.WriteUnicodeString320(u"one"));
    EXPECT_TRUE(d.writer.WriteUnicodeString320(u"HELO"));
    EXPECT_FALSE(d.writer.DataAvalable());
    EXPECT_TRUE(d.reader.DataAvalable());
    EXPECT_EQ(d.reader.ReadUnicodeString320(), u"one");
    EXPECT_EQ(fRaw.Bytes(d.offset, 12), "\x40\1\0\0\x80\2\0\0\3\0o\0"sv);
    EXPECT_EQ(fRaw.Bytes(d.offset + 328, 12), "\4\0H\0E\0L\0O\0 \0"sv);
    EXPECT_TRUE(IsSet(d.r));

    EXPECT_EQ(d.reader.ReadUnicodeString320(), u"HELO");
    EXPECT_EQ(fRaw.Bytes(d.offset, 8), std::string(8, '\0'));
    EXPECT_FALSE(IsSet(d.r));
    EXPECT_TRUE(IsSet(d.w));
  }
}

TEST_F(Connection, AFullSegmentTakesNothingUntilAllIsRead) {
  ASSERT_TRUE(fClient.Connect(epClient));
  std::string block(320, 'x');
  for (int i = 0; i < 12; ++i) ASSERT_EQ(fClient.Write(block.data(), 320), 320U);
  EXPECT_EQ(fServer.ReadBacklog(), (Backlog{3840, false}));
  EXPECT_EQ(fClient.Write(block.data(), 320), 248U);

  const TSharedMemConnectionStream latecomer(fName);
  EXPECT_FALSE(IsSet(u"w1"));
  fServer.ReadBytes(3840);
  EXPECT_EQ(fServer.ReadBacklog(), (Backlog{248, true}));
  EXPECT_FALSE(fClient.WriteUnicodeString320(u"no room"));
  EXPECT_EQ(fServer.Read(block.data(), 320), 248U);
  EXPECT_EQ(fServer.ReadBacklog(), Backlog{});
  EXPECT_TRUE(fClient.WriteUnicodeString320(u"room"));
}

TEST_F(Connection, ASegmentWithImpossiblePositionsIsCleared) {
  ASSERT_TRUE(fClient.Connect(epClient));
  const std::pair<int32_t, int32_t> cases[] = {
      {-1, 0}, {8, 4}, {0, 4089}, {0, -1}, {INT32_MIN, INT32_MAX}};
  for (const auto& positions : cases) {
    const test::LogCapture log;
    const auto corrupt = [&] {
      fRaw.SetInt(0, positions.first);
      fRaw.SetInt(4, positions.second);
    };
    corrupt();
    EXPECT_TRUE(fClient.WriteUnicodeString320(u"after"));
    EXPECT_EQ(fServer.ReadUnicodeString320(), u"after");

    fClient.WriteByte(1);
    corrupt();
    EXPECT_EQ(fServer.ReadUTF8String(320), "");
    EXPECT_FALSE(IsSet(u"r1"));
    EXPECT_THAT(log.Messages(), AllOf(SizeIs(2), Each(HasSubstr(" cleared: BufPtr "))));
  }
}

TEST_F(Connection, AReadEventWithoutDataIsReset) {
  platform::Event(fName + u".r1.event", true, false).Set();
  EXPECT_FALSE(fServer.WaitForData(0));
  EXPECT_FALSE(IsSet(u"r1"));
}

TEST_F(Connection, EachEndHasOneHolder) {
  EXPECT_FALSE(fServer.WaitForConnection(0));
  std::thread([&] {
    EXPECT_THAT([&] { TSharedMemConnectionStream(fName, epServer, 1); },
                ThrowsMessage<EConnectionBusy>("ConnectionBusy; DebugPoint 12"));
    const TSharedMemConnectionStream idle(fName, /*connect=*/false, epServer, 7);
    EXPECT_EQ(idle.Timeout(), 7U);
    const TSharedMemConnectionStream other(fName, epAuto);
    EXPECT_TRUE(other.IsClient());
    EXPECT_TRUE(IsSet(u"s") && IsSet(u"c"));
    EXPECT_TRUE(fServer.WaitForConnection(0));
  }).join();
  EXPECT_FALSE(IsSet(u"c"));

  fServer.Disconnect();
  EXPECT_FALSE(fServer.IsServer() || IsSet(u"s"));
  std::thread([&] { EXPECT_TRUE(TSharedMemConnectionStream(fName, epAuto).IsServer()); }).join();
}

TEST_F(Connection, AnUnconnectedEndMovesNothing) {
  const test::LogCapture log;
  EXPECT_FALSE(fClient.Connect(static_cast<TEndpointSelection>(3)));
  EXPECT_FALSE(fClient.WaitForConnection(kPatience));
  EXPECT_FALSE(fClient.WaitForData(kPatience));
  EXPECT_THROW(fClient.ReadByte(), ENotConnected);
  EXPECT_FALSE(fClient.WriteUnicodeString320(u"x"));
  EXPECT_THAT(log.Messages(), ElementsAre(EndsWith("·Invalid EndpointSelection"), "ERROR Write",
                                          "EXCEPTION NotConnected", "ERROR WriteUnicodeString320",
                                          "EXCEPTION NotConnected"));
}

TEST_F(Connection, TerminationEndsEveryWait) {
  std::thread stopper([&] { fServer.TerminateSetEvent(); });
  EXPECT_FALSE(fServer.WaitForData(platform::kWaitForever));
  stopper.join();

  ASSERT_TRUE(fClient.Connect(epClient));
  fClient.WriteByte(1);
  EXPECT_FALSE(fServer.WaitForConnection(0));
  EXPECT_FALSE(fServer.WaitForData(0));
}

constexpr int kBlocks = 500;

std::u16string Numbered(int number) {
  return Concat(number, std::u16string(number % 150, static_cast<char16_t>(0x100 + number)));
}

void SendBlocks(TbkStream& stream) {
  for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(stream.WriteUnicodeString320(Numbered(i)));
}

void ExpectBlocks(TbkStream& stream) {
  for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(stream.ReadUnicodeString320(), Numbered(i));
}

TEST_ROLE(BlockClient) {
  TSharedMemConnectionStream client(arguments[0], epClient, kPatience);
  ASSERT_TRUE(client.WaitForConnection());
  ExpectBlocks(client);
  SendBlocks(client);
  test::AwaitParent();
}

TEST_F(Connection, CarriesBlocksBetweenProcessesAndOutlivesAKilledPeer) {
  fServer.SetTimeout(kPatience);
  for (int life = 0; life < 2; ++life) {
    const auto peer = test::StartRole(u"BlockClient", {fName});
    ASSERT_TRUE(fServer.WaitForConnection());
    SendBlocks(fServer);
    ExpectBlocks(fServer);
    EXPECT_FALSE(fClient.Connect(epClient));
    peer->Kill();
  }
  EXPECT_TRUE(fClient.Connect(epClient, kPatience));
}

}  // namespace
