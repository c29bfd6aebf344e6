/*
 * Checks the text helpers beneath the XML tree, which work on plain strings and need no document.
 * Most tests run a table of inputs against expected results, and where a conversion has a
 * counterpart, such as escaping or base64, both ways are tested. The tables concentrate on the
 * edges: input that must stay unchanged, rounding, time offsets and malformed text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Failure.h"
#include "xml/XmlTree.h"

namespace {

using namespace xml;
using namespace std::literals;
using platform::EncodeDateTime;

struct Conversion {
  std::string_view from, to;
};

TEST(XmlText, EscapesAndUnescapes) {
  // An ampersand is escaped even where it already begins an entity, so that unescaping once gives
  // back exactly the input.
  EXPECT_EQ(XmlEscape("a&<>'\"&amp;"), "a&amp;&lt;&gt;&apos;&quot;&amp;amp;");
  const Conversion cases[] = {
      {"a&amp;&lt;&gt;&apos;&quot;&amp;amp;", "a&<>'\"&amp;"},
      {"&#65;&#x41;&#X41;&#233;&#xFFFE;", "AAAé\xEF\xBF\xBE"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlUnescape(c.from), c.to);
  // Entity names are case-sensitive, and numbers of zero or of 65535 and above are left as
  // written, as is anything that is not a complete reference.
  for (const char* kept : {"&AMP;&nbsp;", "&#65535;&#128512;", "&#0;&#x00;", "&#;&#x;&#-1;&#6z;&;",
                           "a &lt b", "a & b &amp; c"}) {
    EXPECT_EQ(XmlUnescape(kept), kept);
  }
}

TEST(XmlText, QuotesAndUnquotes) {
  EXPECT_EQ(XmlQuote("a'"), "\"a'\"");
  // Apostrophes are used as soon as the text holds a double quote, even if it holds an apostrophe
  // too; nothing is escaped here.
  EXPECT_EQ(XmlQuote("a\"'"), "'a\"''");
  // Both ends must carry the same quote, and a single quote character is not a pair.
  const Conversion cases[] = {
      {"'a'", "a"}, {"\"\"", ""}, {"\"", "\""}, {"'a\"", "a\""}, {"a'", "a'"}};
  for (const auto& c : cases) EXPECT_EQ(XmlUnquote(c.from), c.to);
}

TEST(XmlText, CountsPositionsFromOne) {
  // The end of a range is the position after its last character: a stands at 2 and b at 4, so the
  // result ends at 5. Bounds outside the text are cut to it.
  EXPECT_EQ(XmlTrimRange(" a b\n", {0, 99}), (TextRange{2, 5}));
  EXPECT_EQ(XmlTrimRange("a b c", {2, 5}), (TextRange{3, 4}));
  EXPECT_EQ(XmlTrimRange("a b", {2, 3}), std::nullopt);

  EXPECT_TRUE(XmlMatchText("BC", "abc", 2));
  // Position 0, a wrong place and places with too little text left all give false instead of
  // reading outside the string.
  for (const size_t start : {0, 1, 3, 9}) EXPECT_FALSE(XmlMatchText("BC", "abc", start)) << start;

  TXmlStringBuilder builder;
  builder.AddString("ab");
  builder.AddChar('c');
  EXPECT_EQ(builder.StringCopy(2, 9), "bc");
  EXPECT_EQ(builder.StringCopy(5, 1), "");
  EXPECT_EQ(builder.GetData(3), 'c');
}

TEST(XmlText, SplitsAttributes) {
  // Blanks around an equals sign are dropped if the value is quoted or follows the sign directly,
  // so "b= c" falls into two parts. A second quoted text is a part of its own, and an open quote
  // takes the rest.
  const Conversion cases[] = {
      {" \t", ""},
      {"t a = \"1 2\"\n b= '\"' c =3 on", "t|a=\"1 2\"|b='\"'|c=3|on|"},
      {"e 'x' \"y\"", "e|'x'|\"y\"|"},
      {"a= 'x' 'y' b= c", "a='x'|'y'|b=|c|"},
      {"x=\"1\" \"2\" \"3\" y=z 'w'", "x=\"1\"|\"2\"|\"3\"|y=z|'w'|"},
      {"= a='open b", "=|a='open b|"},
  };
  for (const auto& c : cases) {
    // Text ends each part with a line break, so the expected strings end with a bar.
    EXPECT_EQ(XmlReplaceAll(XmlSplitAttributes(c.from).Text(), "\r\n", "|"), c.to);
  }
}

TEST(XmlText, ComparesByUtf16UnitsFoldingOnlyAscii) {
  EXPECT_EQ(XmlCompareText("ABC", "abc"), 0);
  EXPECT_LT(XmlCompareText("É", "é"), 0);
  EXPECT_LT(XmlCompareText("ab", "ABC"), 0);
  // The emoji has the higher code point, but its first UTF-16 unit, D83D, is below FF21.
  EXPECT_LT(XmlCompareText("\U0001F600", "\uFF21"), 0);
}

TEST(XmlText, WritesFloats) {
  // Six significant digits are kept: 1234567 becomes 1234570, and 999999.5 rounds up to a seventh
  // digit. The exponent form is used only where the number is very small or large, and the last
  // argument turns it off.
  const struct {
    double value;
    std::string_view scientific, plain;
  } cases[] = {
      {0, "0", "0"},
      {2.5, "2.5", "2.5"},
      {100, "100", "100"},
      {0.05, ".05", ".05"},
      {0.005, "5E-3", ".005"},
      {-0.75, "-.75", "-.75"},
      {1.0 / 3, ".333333", ".333333"},
      {100000.5, "100000", "100000"},
      {999999.5, "1000000", "1000000"},
      {1234567, "1234570", "1234570"},
      {1.5e12, "1.50000E12", "1500000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmlFloatToText(c.value, 6, true), c.scientific);
    EXPECT_EQ(XmlFloatToText(c.value, 6, false), c.plain);
  }
  for (const int digits : {0, 10}) {
    EXPECT_EQ(FailureOf([&] { XmlFloatToText(1, digits, true); }),
              "Significant digits out of range");
  }
  using Limits = std::numeric_limits<double>;
  for (const double value : {Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN()}) {
    EXPECT_THROW(XmlFloatToText(value, 6, true), platform::EConvertError);
  }
}

TEST(XmlText, ReadsFloats) {
  EXPECT_EQ(XmlParseFloat("  +3,25"), 3.25);
  EXPECT_EQ(XmlParseFloat("-.5E+1"), -5);
  // Leading blanks, a plus sign and a decimal comma are fine, but a trailing blank is not, nor a
  // number too large for a double.
  for (const char* bad : {"", ".", "3.25 ", "--1", "1e", "inf", "nan", "0x1", "1e999"}) {
    EXPECT_EQ(XmlParseFloat(bad), std::nullopt) << bad;
  }
}

TEST(XmlText, WritesDatesWithoutConvertingThem) {
  const auto time = EncodeDateTime({2018, 5, 29, 7, 8, 9, 10});
  EXPECT_EQ(XmlDateTimeToText(time, false), "2018-05-29T07:08:09.010Z");
  // The offset is what must be added to local time to reach UTC, so -330 minutes is written as
  // +05:30. The clock time itself stays the same.
  EXPECT_EQ(XmlDateTimeToText(time, -330min), "2018-05-29T07:08:09.010+05:30");
  EXPECT_EQ(XmlDateTimeToText(time, 480min), "2018-05-29T07:08:09.010-08:00");
  // A time of exactly midnight is left out, and the offset with it.
  EXPECT_EQ(XmlDateTimeToText(EncodeDateTime({987, 5, 29}), 480min), "0987-05-29");
}

TEST(XmlText, ReadsDates) {
  // With false the offset in the text is ignored. With -60 minutes the time is converted to one
  // hour east of UTC: 07:00+05:30 is 01:30 UTC and becomes 02:30. Without a T the time of day is
  // not read.
  const struct {
    std::string_view text;
    platform::DateTimeParts asWritten, oneHourEast;
  } cases[] = {
      {"2018-05-29", {2018, 5, 29}, {2018, 5, 29, 1}},
      {"2018/05/29 07:08", {2018, 5, 29}, {2018, 5, 29, 1}},
      {"2018-05-29T07:08Z", {2018, 5, 29, 7, 8}, {2018, 5, 29, 8, 8}},
      {"2018-05-29T07:08:09.010Z", {2018, 5, 29, 7, 8, 9, 10}, {2018, 5, 29, 8, 8, 9, 10}},
      {"2018-05-29T07:00:00.000+05:30", {2018, 5, 29, 7}, {2018, 5, 29, 2, 30}},
      {"2018-05-29T20:00:00.000-08:00", {2018, 5, 29, 20}, {2018, 5, 30, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmlTextToDateTime(c.text, false), EncodeDateTime(c.asWritten)) << c.text;
    EXPECT_EQ(XmlTextToDateTime(c.text, -60min), EncodeDateTime(c.oneHourEast)) << c.text;
  }
  const auto fallback = EncodeDateTime({2000, 1, 1});
  for (const char* bad : {"", "2018-xx-29", "2018-02-30", "2018-05-29T25:00:00"}) {
    EXPECT_THROW(XmlTextToDateTime(bad, false), platform::EConvertError) << bad;
    EXPECT_EQ(XmlTextToDateTimeDef(bad, fallback, false), fallback) << bad;
  }
}

TEST(XmlText, EncodesBytes) {
  const Conversion cases[] = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc\xFB\xFF\xBF", "YWJj+/+/"}};
  for (const auto& c : cases) {
    EXPECT_EQ(XmlBase64Encode(c.from), c.to);
    EXPECT_EQ(XmlBase64Decode(c.to, c.from.size()), c.from);
  }
  // The second argument is the number of bytes wanted; what the text does not supply is filled
  // with zeros.
  EXPECT_EQ(XmlBase64Decode("YQ==", 2), "a\0"sv);
  EXPECT_EQ(FailureOf<platform::EFilerError>([] { XmlBase64Decode("YQ==Y", 4); }),
            "Missing data in binary stream");
  // Decoding stops at the first pair that is not hexadecimal, so the valid 41 after 4x is not
  // used.
  EXPECT_EQ(XmlHexDecode("fF0a4x41", 9), "\xFF\n");
  // Breaks stand before, between and after the lines, so even empty text gets one. A width of 0
  // turns breaking off.
  EXPECT_EQ(XmlBreakLines("abcde", "|", 2), "|ab|cd|e|");
  EXPECT_EQ(XmlBreakLines("", "|", 2), "|");
  EXPECT_EQ(XmlBreakLines("ab", "|", 0), "ab");
}

}  // namespace
