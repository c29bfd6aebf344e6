/*
 * Checks the text helpers mostly with tables of inputs and expected results, chosen at the edges:
 * empty text, positions outside the range, broken UTF-8 and characters beyond ASCII. Search, split
 * and replace work on UTF-16 and fold ASCII letters in many of their forms, while the UTF-8
 * helpers compare exactly and count characters instead of bytes. The linear search is compared
 * with the standard library's find, and its comparisons are counted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "Brask/LinearSearch.h"
#include "Brask/QM_UTF8StringUtils.h"
#include "Brask/ucMetaChars.h"
#include "Brask/ucPos.h"
#include "Brask/ucString.h"
#include "Brask/ucURLEncode.h"

namespace {

using namespace brask;
using namespace std::literals;
using platform::Utf8;
using testing::FieldsAre;

TEST(LinearSearch, AgreesWithFindOnRepetitiveText) {
  // The fixed seed makes a failure repeatable. Texts made mostly of "a" give long partial matches,
  // which is where a search can skip too far.
  std::minstd_rand random(1);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 200 + 1, 'a');
    for (char& c : text) c = random() % 8 == 0 ? 'b' : 'a';
    std::string pattern = text.substr(random() % text.size(), random() % 40 + 1);
    // The pattern was cut from the text and so occurs in it; changing one letter in half of the
    // rounds also yields patterns that may not occur.
    if (round % 2 == 0) pattern[random() % pattern.size()] = 'b';
    ASSERT_EQ(LinearSearch<char>(text, pattern), text.find(pattern)) << text << " " << pattern;
  }
}

TEST(LinearSearch, ComparesEachUnitOnlyAFewTimes) {
  const std::string text(20000, 'a');
  // A plain search would compare about 10,000 letters at each of 10,000 starts, some 100 million
  // in all. The limit here is 4 * 30,001, or 120,004.
  const std::string pattern = std::string(10000, 'a') + 'b';
  size_t comparisons = 0;
  const auto equal = [&](char a, char b) { return ++comparisons, a == b; };
  EXPECT_EQ(LinearSearch<char>(text, pattern, equal), std::string::npos);
  EXPECT_LT(comparisons, 4 * (text.size() + pattern.size()));
}

TEST(Pos, FoldsAsciiLettersOnly) {
  const struct {
    std::u16string_view sub, s;
    int32_t offset, pos;
  } cases[] = {
      {u"b", u"ABC", 1, 2},   {u"a", u"aXa", 2, 3},
      {u"a", u"aXa", 4, 0},   {u"a", u"aXa", 0, 0},
      {u"", u"abc", 1, 0},    {u"a", u"", 1, 0},
      {u"ä", u"Ä", 1, 0},     {u"[", u"{", 1, 0},
      {u"bcd", u"abc", 1, 0}, {u"aAaAaAaAaAaAaAaAaB", u"xaaaaaaaaaaaaaaaaaaab", 2, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(PosCIEx(c.sub, c.s, c.offset), c.pos) << Utf8(c.sub);

  EXPECT_TRUE(SameText(u"aBc", u"AbC"));
  EXPECT_FALSE(SameText(u"ab", u"abc"));
  EXPECT_FALSE(SameText(u"ä", u"Ä"));
  EXPECT_EQ(LastCharPos(u"abaA", u'a'), 3);
  EXPECT_EQ(LastCharPos(u"abc", u'x'), -1);
}

TEST(Split, LeavesTheRestInTheLastPartReached) {
  // The flag tells whether the last possible delimiter was found: "a=b" in three parts is false
  // although one delimiter was there.
  EXPECT_THAT(SplitString(u"a=b=c", u"="), FieldsAre(u"a", u"b=c", true));
  EXPECT_THAT(SplitString(u"abc", u"="), FieldsAre(u"abc", u"", false));
  EXPECT_THAT(SplitString(u"1XY", u"xy"), FieldsAre(u"1", u"", true));
  EXPECT_THAT(SplitString3(u"a", u"="), FieldsAre(u"a", u"", u"", false));
  EXPECT_THAT(SplitString3(u"a=b", u"="), FieldsAre(u"a", u"b", u"", false));
  EXPECT_THAT(SplitString4(u"a=b=c", u"="), FieldsAre(u"a", u"b", u"c", u"", false));
  EXPECT_THAT(SplitString4(u"a==c=d=e", u"="), FieldsAre(u"a", u"", u"c", u"d=e", true));
  // 9 + INT32_MAX does not fit in 32 bits, so the end of the cut must not be computed by plain
  // addition.
  EXPECT_THAT(SplitAtPos(u"abc", 9, INT32_MAX), FieldsAre(u"abc", u"", true));
  EXPECT_THAT(SplitAtPos(u"abc", INT32_MAX, 1), FieldsAre(u"abc", u"", false));

  EXPECT_EQ(LeftOfCI(u"X", u"abxcd"), u"ab");
  EXPECT_EQ(RightOfCI(u"X", u"abxcd"), u"cd");
  // Without a match both sides return the whole text, so a caller cannot tell from the result
  // alone that nothing was found.
  EXPECT_EQ(LeftOfCI(u"X", u"abcd"), u"abcd");
  EXPECT_EQ(RightOfCI(u"X", u"abcd"), u"abcd");
  EXPECT_EQ(RightOfChar(u':', u"a:b:c"), u"b:c");
}

TEST(Replace, NeverSearchesReplacedText) {
  EXPECT_EQ(ReplaceAllCI(u"aXbxc", u"x", u"--"), u"a--b--c");
  // The first two letters become "a", which does not join the remaining "a" to form a new match.
  // In the next line, searching the replacement again would not end.
  EXPECT_EQ(ReplaceAllCI(u"aaa", u"aa", u"a"), u"aa");
  EXPECT_EQ(ReplaceAllCI(u"a", u"a", u"aa"), u"aa");
  EXPECT_EQ(ReplaceAllCI(u"abc", u"", u"x"), u"abc");

  std::u16string text = u"aAa";
  EXPECT_EQ(ReplaceChar(text, u'a', u'-'), 2);
  EXPECT_EQ(ReplaceCharCopy(text, u'A', u'b'), u"-b-");
  // Decimal digits of other scripts stay, such as U+0663, but the superscript two is dropped.
  EXPECT_EQ(DigitsOnly(u"a1\u0663\u00B2-9"), u"1\u06639");
}

TEST(HexToInt, ReadsTheLeadingDigits) {
  // Reading stops at the first character that is no hex digit. U+0141 has the low byte of "A" and
  // must not pass for it. Of nine digits the first is shifted out, and FFFFFFFF wraps to -1.
  const std::pair<std::u16string_view, int32_t> cases[] = {
      {u"", 0},    {u"1f", 31},     {u"1g2", 1},       {u"x1", 0},
      {u"A:", 10}, {u"1\u0141", 1}, {u"FFFFFFFF", -1}, {u"F12345678", 0x12345678}};
  for (const auto& [text, value] : cases) EXPECT_EQ(HexToInt(text), value) << Utf8(text);
}

TEST(StripLongPathPrefix, RestoresThePlainName) {
  EXPECT_EQ(StripLongPathPrefix(uR"(\\?\C:\dir\file)"), uR"(C:\dir\file)");
  // The network form needs its two leading backslashes back, and "unc" is recognized in either
  // case; without the long prefix the name stays as it is.
  EXPECT_EQ(StripLongPathPrefix(uR"(\\?\unc\srv\x)"), uR"(\\srv\x)");
  EXPECT_EQ(StripLongPathPrefix(uR"(UNC\x)"), uR"(UNC\x)");
}

TEST(UTF8, MeasuresACharacterByEitherRule) {
  const struct {
    std::string_view bytes;
    size_t byLead, strict;
  } cases[] = {
      {"", 0, 0},         {"a", 1, 1},
      {"é", 2, 2},        {"€", 3, 3},
      {"😀", 4, 4},        {"\x80\x80", 1, 1},
      {"\xC0\x80", 1, 2}, {"\xC3z", 2, 1},
      {"\xE2\x82", 3, 1}, {"\xF8\x80\x80\x80\x80", 5, 1},
      {"\xFD", 6, 1},     {"\xFE", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8LeadByteLength(c.bytes), c.byLead) << c.bytes;
    EXPECT_EQ(UTF8CharByteLength(c.bytes), c.strict) << c.bytes;
  }
}

TEST(UTF8, CountsInCharacters) {
  EXPECT_EQ(UTF8Length("héllo"), 5);
  // The count 2 is in bytes and ends inside the two-byte "é", which still counts as a character.
  EXPECT_EQ(UTF8BufLength("héllo", 2), 2);
  EXPECT_EQ(UTF8BufLength("héllo", -1), 0);
  EXPECT_EQ(UTF8Pos("l", "héllo"), 3);
  EXPECT_EQ(UTF8Pos("L", "héllo"), 0);
  EXPECT_EQ(UTF8SkipChars("hé", 2), 3U);
  EXPECT_EQ(UTF8SkipChars("hé", 3), std::nullopt);
  // The lead byte announces three bytes and only two are there, so the skip fails. The strict form
  // takes the broken byte as one character and gets to byte 2.
  EXPECT_EQ(UTF8SkipChars("h\xE2\x82", 2), std::nullopt);
  EXPECT_EQ(UTF8SkipCharsStrict("h\xE2\x82", 2), 2U);
  EXPECT_EQ(UTF8Trim("\t é \xFF\r\n"), "é \uFFFD");

  const struct {
    int32_t index, count;
    std::string_view copy;
  } cases[] = {{2, 2, "él"}, {INT32_MIN, 2, "hé"}, {4, 9, "lo"},
               {6, 1, ""},   {7, 1, ""},           {1, 0, ""}};
  for (const auto& c : cases) EXPECT_EQ(UTF8Copy("héllo", c.index, c.count), c.copy) << c.index;
}

TEST(UTF8, SplitsAroundTheDelimiter) {
  EXPECT_THAT(UTF8SplitString("é€b€c", "€"), FieldsAre("é", "b€c", true));
  EXPECT_THAT(UTF8SplitString("aXb", "x"), FieldsAre("aXb", "", false));
  // A broken byte comes through unchanged here, unlike in UTF8Trim, which replaces it.
  EXPECT_THAT(UTF8SplitString("\xE9yz=c", "="), FieldsAre("\xE9yz", "c", true));
  EXPECT_THAT(UTF8SplitAtCharPos("héllo", 2, 2), FieldsAre("h", "lo", true));
  EXPECT_THAT(UTF8SplitAtCharPos("héllo", 2, INT32_MAX), FieldsAre("h", "", true));
  EXPECT_THAT(UTF8SplitAtCharPos("héllo", 0, 1), FieldsAre("héllo", "", false));
}

TEST(Url, EncodesAllButLettersAndDigits) {
  EXPECT_EQ(UrlEncode(u"aZ 09", true), u"aZ+09");
  EXPECT_EQ(UrlEncode(u"a b", false), u"a%20b");
  EXPECT_EQ(UrlEncode(u"é-_.~+", true), u"%C3%A9%2D%5F%2E%7E%2B");
}

TEST(Url, DecodesAnyText) {
  // Decoded text is not decoded again: "%2541" gives "%41", and "%2B" stays a plus sign. Missing
  // or wrong digits count as zero, but the two places after the percent sign are still used up, so
  // "%4zb" gives the character 4 and then "b".
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"a+b%41", u"a bA"}, {u"%C3%a9é", u"éé"}, {u"%2B%2541", u"+%41"}, {u"a%", u"a\0"sv},
      {u"%4", u"\4"},       {u"%4zb", u"\4b"},   {u"%zzb", u"\0b"sv},    {u"%FF", u"\uFFFD"}};
  for (const auto& [text, plain] : cases) EXPECT_EQ(UrlDecode(text), plain) << Utf8(text);
}

TEST(MetaChars, DefangsTagsAndKeepsComparisons) {
  const struct {
    std::u16string_view text, safe;
    int32_t count;
  } cases[] = {
      {u"<b>x</b>", u"◀b▶x◀/b▶", 4},
      {u"a < b, x<5, a > b", u"a < b, x<5, a > b", 0},
      {u">x<", u">x<", 0},
      {u"<\u00A0><\u0663<<a>>", u"<\u00A0><\u0663◀◀a▶▶", 4},
  };
  for (const auto& c : cases) {
    std::u16string text(c.text);
    EXPECT_EQ(ReplaceTagBrackets(text, kSafeLT, kSafeGT), c.count);
    EXPECT_EQ(Utf8(text), Utf8(c.safe));
  }

  std::u16string text = u"ab\u200Bc\u200B";
  // The result is not the number of characters removed, which is two here; it is 0 when there was
  // nothing to remove.
  EXPECT_EQ(RemoveZeroWidthSpaces(text), 3);
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(RemoveZeroWidthSpaces(text), 0);
}

}  // namespace
