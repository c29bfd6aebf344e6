#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/vlEscape.h"
#include "services/vlxpCommTypes.h"
#include "support/Fixtures.h"

namespace {

using namespace services;
using testing::ElementsAre;
using testing::HasSubstr;

TvlipcNewRec SampleRequest() {
  TvlipcNewRec rec{.InternalAddress = 0xFFFFFFFFFFFFFFFE,
                   .AskAtTick = 0x80000001,
                   .AskTimeoutSec = 45,
                   .ReplyToRPID = 4711,
                   .RunnerSlot = 33,
                   .RunnerKey = 3,
                   .RefNo = 17,
                   .WorkMode = u'W',
                   .AssignedToAPID = 8,
                   .AssignedToIRow = -1};
  SetVLString35(rec.WorkPageID, u"page");
  SetVLString10(rec.WorkSession, u"123");
  SetVLString30(rec.WorkCmd, u"cmd");
  return rec;
}

TEST(CharArrays, CutLongTextsAndForgetEarlierOnes) {
  TvlString10 array{};
  SetVLString10(array, u"0123456789X");
  EXPECT_EQ(GetVLString10(array), u"0123456789");
  SetVLString10(array, u"ab");
  EXPECT_EQ(array, (TvlString10{u'a', u'b'}));
  SetVLString10(array, u"");
  EXPECT_EQ(GetVLString10(array), u"");
}

TEST(NewRecord, IsWrittenAndReadBack) {
  TvlipcNewRec rec = SampleRequest();
  EXPECT_EQ(rec.SIToString(),
            u"NEW^ -2147483647^ 45^ 4711^ 33^ 3^ 17^ -2^ W^ page^ 123^ cmd^ No^ 8^ -1^ Yes^ ^ ");

  rec.WorkNewSession = true;
  rec.QueueAtTick = 5;
  TvlipcNewRec read{.QueueAtTick = 5};
  EXPECT_TRUE(read.SIFromString(rec.SIToString()));
  EXPECT_EQ(read, rec);
}

TEST(NewRecord, KeepsItsTokensWhateverTheFieldsHold) {
  TvlipcNewRec rec = SampleRequest();
  rec.WorkMode = u'\n';
  SetVLString35(rec.WorkPageID, u"a^ b^^ c^d");
  SetVLString10(rec.WorkSession, u"1\r\n^");
  SetVLString30(rec.WorkCmd, u" x^ Yes^ 9");
  EXPECT_EQ(rec.SIToString(),
            u"NEW^ -2147483647^ 45^ 4711^ 33^ 3^ 17^ -2^ %0A^ a%5E b^%5E c^d^ "
            u"1%0D%0A^^  x%5E Yes%5E 9^ No^ 8^ -1^ Yes^ ^ ");

  TvlipcNewRec read;
  ASSERT_TRUE(read.SIFromString(rec.SIToString()));
  EXPECT_FALSE(read.WorkNewSession);
  EXPECT_EQ(read.AssignedToAPID, 8);
}

TEST(NewRecord, SaysWhereATextBreaksOff) {
  const struct {
    std::u16string_view text;
    std::vector<std::string> log;
  } cases[] = {
      {u"NEW", {"WARNING discarded NEW^ "}},
      {u"new^ 1^ ", {"WARNING TvlipcNewRec.FromString: not NEW"}},
      {u"NEW^ 1^ 2", {"WARNING TvlipcNewRec.FromString: no AskTimeoutSec"}},
      {u"NEW^ 1^ 2^ 3^ 4^ 5^ 6^ x^ ",
       {"WARNING x; temp gives Int64 of 0", "WARNING TvlipcNewRec.FromString: no WorkMode"}},
      {u"NEW^ 1^ 2^ 3^ 4^ 5^ 6^ 0^ W^ p^ s", {}},
      {u"NEW^ 1^ 2^ 3^ 4^ 5^ 6^ 7^ W^ p^ s^ c^ No^ 8^ 9",
       {"WARNING temp2 contained nothing for AssignedToIRow; temp=9"}},
      {u"NEW^ 1^ 2^ 3^ 4^ 5^ 6^ 7^ W^ p^ s^ c^ No^ 8^ 9^ Yes",
       {"WARNING temp2 did not contain an unused field"}},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    EXPECT_FALSE(TvlipcNewRec().SIFromString(c.text));
    EXPECT_EQ(log.Messages(), c.log);
  }
}

TEST(NewRecord, TakesDefaultsForOddTokens) {
  const test::LogCapture log;
  TvlipcNewRec rec;
  EXPECT_TRUE(rec.SIFromString(u"NEW^ x^ ^ 3^ 4^ 5^ 6^ 7^ ^ p^ s^ c^ Yo^ 8^ 9^ ^ "));
  EXPECT_EQ(rec.AskTimeoutSec, 30);
  EXPECT_TRUE(rec.WorkNewSession);
  EXPECT_THAT(log.Messages(), ElementsAre(HasSubstr("Yo"), HasSubstr("how WorkNewSession got")));
}

TEST(ReplyRecord, IsWritten) {
  EXPECT_EQ((TvlipcReplyRec{1, 2, 3, ~uint64_t{0}, u"x", true, -9}.RRToString()),
            u"REPLY^ 1^ 2^ 3^ -1^ VLR-9^ ^ ");
  EXPECT_EQ((TvlipcReplyRec{.ReplyStatusNo = 200}.RRToString()), u"REPLY^ 0^ 0^ 0^ 0^ 200^ ^ ");
}

TEST(ReplyRecord, IsRead) {
  const struct {
    std::u16string_view text;
    bool ok;
    TvlipcReplyRec rec;
    std::u16string_view tail;
  } cases[] = {
      {u"REPLY^ 1^ 2^ 3^ 4^ VLR-16^ ^ ", true, {1, 2, 3, 4, u"VLR-16", true, -16}},
      {u"REPLY^ 1^ 2^ 3^ 5000000000^ 200^ REPLY^ 9",
       true,
       {1, 2, 3, 5000000000, u"200", false, 200},
       u"REPLY^ 9"},
      {u"REPLY^ 1^ 2^ 3^ 4^ VLR^ ", true, {1, 2, 3, 4, u"VLR"}},
      {u"REPLY^ x^ 2^ 3^ 4^ VLRx^ ", true, {0, 2, 3, 4, u"VLRx", true, -945832}},
      {u"", true},
      {u"REPLY", false},
      {u"REPLYX^ 1^ ", false, {}, u"1^ "},
      {u"REPLY^ 7", false, {7, 7}},
      {u"REPLY^ 1^ 2^ 3", false, {1, 2}},
      {u"REPLY^ 1^ 2^ 3^ 4^ 200", false, {1, 2, 3, 4}},
  };
  const test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    TvlipcReplyRec rec{.ReplyIsVLR = true};
    const auto parsed = rec.RRFromString(c.text);
    EXPECT_EQ(parsed.ok, c.ok);
    EXPECT_EQ(parsed.tail, c.tail);
    EXPECT_EQ(rec, c.rec);
  }
  EXPECT_THAT(log.Messages(),
              ElementsAre("WARNING RRFromString: invalid key: REPLYX·from·REPLYX^ 1^ "));
}

TEST(AppStateToStr, NamesTheKnownStates) {
  std::u16string all;
  for (const int state : {-16, -13, -9, -1, 1, -4}) all += AppStateToStr(state) + u' ';
  EXPECT_EQ(all, u"Busy Loading Covered Suspended Idle -4 ");
}

TEST(EscapeForContentType, GoesByTheMediaType) {
  const std::u16string_view markup = u"&lt;a&gt;&amp;&quot;&#39;\\\n";
  const std::u16string_view json = uR"(<a>&\"'\\\n)";
  const std::u16string_view plain = u"<a>&\"'\\\n";
  const struct {
    std::u16string_view type, escaped;
  } cases[] = {
      {u"", markup},
      {u"text/html; x=json", markup},
      {u"text/xml", markup},
      {u"image/svg+xml", markup},
      {u"application/JSON", json},
      {u"text/json; charset=utf-8", json},
      {u"Text/Plain ; charset=utf-8", plain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeForContentType(plain, c.type), c.escaped) << testing::PrintToString(c.type);
  }
}

}  // namespace
