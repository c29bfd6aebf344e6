/*
 * Pins down text conversion, character classes, comparison, number parsing, formatting, errors,
 * paths and JSON, mostly through tables of inputs and expected results. The JSON part also works
 * by comparison: CompactJson judges a whole UTF-8 text, and JsonChecker with JsonCompacter must
 * reach the same result from UTF-16 pieces of it. GeneratedJson supplies random documents for
 * that, with fixed seeds so that a failure can be repeated.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace platform {
namespace {

using namespace std::literals;

// Each sample is put at all 37 places of a 36-character ASCII run, so a converter that takes ASCII
// in blocks meets it at every offset, the start and the end included.
TEST(Utf8, ConvertsBothWaysWhereverACharacterStands) {
  // The samples sit at the edges of the UTF-8 lengths: U+007F takes one byte, U+0080 and U+07FF
  // two, U+0800 and U+FFFF three, U+10000 and U+10FFFF four. The s suffix keeps the NUL, at which
  // a plain literal would end.
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"\0\x7F"s, "\0\x7F"s},
      {u"\u0080", "\xC2\x80"},
      {u"\u0100", "\xC4\x80"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\uD7FF\uE000\uFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
  };
  const std::u16string wide = u"abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string narrow = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (const auto& c : cases) {
    for (size_t at = 0; at <= wide.size(); ++at) {
      const std::u16string text = std::u16string(wide).insert(at, c.text);
      const std::string utf8 = std::string(narrow).insert(at, c.utf8);
      EXPECT_EQ(Utf8(text), utf8);
      EXPECT_EQ(Utf16(utf8), text);
    }
  }
}

// A cut-off but possible start of a character counts as one error, and a byte that cannot continue
// it starts a new one. So E2 82 gives one mark, but E0 9F BF gives three, as 9F may not follow E0.
// In F0 9F 98 C3 A9 the first three bytes give one mark and the é behind them survives.
TEST(Utf8, ReplacesWhatIsBrokenAndNothingBeyondIt) {
  const struct {
    std::string_view bytes;
    std::u16string_view text;
  } cases[] = {
      {"x\x80y", u"x?y"},
      {"caf\xE9 x", u"caf? x"},
      {"\xC0\xAF", u"??"},
      {"\xE0\x9F\xBF", u"???"},
      {"\xED\xA0\x80", u"???"},
      {"\xF0\x8F\xBF\xBF", u"????"},
      {"\xF4\x90\x80\x80", u"????"},
      {"\xF5\xFF", u"??"},
      {"\xE2\x82", u"?"},
      {"\xF0\x9F\x98\xC3\xA9", u"?\u00E9"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16(c.bytes, u'?'), c.text);
  EXPECT_EQ(Utf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(Utf8(u"\xDC00\xDC00\xD800x\xD800"), "\uFFFD\uFFFD\uFFFDx\uFFFD");
}

// Byte 81 has no character in the code page and maps to U+0081, which is what lets all 256 bytes
// survive the round trip below.
TEST(Ansi, IsCodePage1252) {
  EXPECT_EQ(AnsiToUtf16("a\0\x80\x81\x9F\xA0\xFF"sv), u"a\0\u20AC\u0081\u0178\u00A0\u00FF"sv);
  // U+0080 has no byte, as 80 belongs to the euro sign, and the full-width slash U+FF0F becomes a
  // question mark rather than a similar-looking plain slash.
  EXPECT_EQ(Utf16ToAnsi(u"\u0100\u0080\uFF0F\u4E2D"), "????");
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(everyByte)), everyByte);
}

TEST(Text, BytesCaseAndTrimming) {
  // The low byte of each unit comes first: U+20AC gives AC 20. In the other direction an odd byte
  // left at the end, here z, is dropped.
  EXPECT_EQ(BytesOf(u"a\u20AC"), "a\0\xAC\x20"sv);
  EXPECT_EQ(Utf16FromBytes("a\0\xAC\x20z"sv), u"a\u20AC");
  // Only ASCII letters change case. The characters next to A, Z, a and z guard the ends of the
  // ranges.
  EXPECT_EQ(LowerCase(u"@AZ[\u00C4"), u"@az[\u00C4");
  EXPECT_EQ(UpperCase("`az{\xE4"), "`AZ{\xE4");
  // Trim takes NUL and other controls off the ends but keeps U+00A0, although IsWhiteSpace accepts
  // that one.
  EXPECT_EQ(Trim(u"\0\t a b\u00A0\r\n"sv), u"a b\u00A0");
  EXPECT_EQ(Trim(" \xC3\xA9 "), "\xC3\xA9");
  EXPECT_EQ(Trim(" \n"), "");
}

TEST(Text, KnowsLettersDigitsAndWhiteSpaceOfAllScripts) {
  // The plus turns the unit into a number, so that a failure prints its code.
  for (const char16_t c : u"09\u0660\u0669\u096F\uFF19"sv) EXPECT_TRUE(IsDecimalDigit(c)) << +c;
  for (const char16_t c : u"/:\u00B2\u066A\uFF1A"sv) EXPECT_FALSE(IsDecimalDigit(c)) << +c;
  for (const char16_t c : u"\t\r \x85\xA0\u2028\u3000"sv) EXPECT_TRUE(IsWhiteSpace(c)) << +c;
  // \b and 0E lie just outside the run from tab to carriage return, and 1F just below the blank.
  for (const char16_t c : u"\b\x0E\x1F\u200B\uFEFF"sv) EXPECT_FALSE(IsWhiteSpace(c)) << +c;
  for (const char16_t c : u"a7\u00E9\u0663\u4E2D"sv) EXPECT_TRUE(IsLetterOrDigit(c)) << +c;
  for (const char16_t c : u"_ \u20AC\xD800"sv) EXPECT_FALSE(IsLetterOrDigit(c)) << +c;
}

// Hyphens hardly count, so co-op stands between coop and cop, and X-A-C: 1 sorts as if it were
// XAC: 1. Digits compare one by one, which puts a10 before a2. Only neighbours are compared, in
// both orders, so a new entry must go exactly where it sorts.
TEST(CompareTextForLocale, SortsByWordsIgnoringCase) {
  const std::u16string_view ascending[] = {
      u"",     u"a",     u"a b", u"a!",     u"a,",      u"a.",       u"a/", u"a:", u"a;",
      u"a_",   u"a~",    u"a+",  u"a=",     u"a1",      u"a10",      u"a2", u"AA", u"ab",
      u"coop", u"co-op", u"cop", u"X-A: 1", u"X-AB: 1", u"X-A-C: 1", u"Xb", u"X-C"};
  for (size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LT(CompareTextForLocale(ascending[i - 1], ascending[i]), 0) << Utf8(ascending[i]);
    EXPECT_GT(CompareTextForLocale(ascending[i], ascending[i - 1]), 0) << Utf8(ascending[i]);
  }
  EXPECT_EQ(CompareTextForLocale(u"Set-Cookie", u"set-COOKIE"), 0);
  EXPECT_EQ(CompareTextForLocale({}, u""), 0);
}

// Decimal numbers must fit the type, while hexadecimal ones fill its bits: $FFFFFFFF is -1 in 32
// bits but 4294967295 in 64. Leading blanks are allowed, but no tab and nothing after the digits.
TEST(ParseInt, ReadsDecimalAndHexadecimalUpToTheLimits) {
  const struct {
    std::string_view text;
    std::optional<int32_t> narrow;
    std::optional<int64_t> wide;
  } cases[] = {
      {"  +007", 7, 7},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"2147483648", {}, 2147483648},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"-2147483649", {}, -2147483649},
      {"9223372036854775807", {}, INT64_MAX},
      {"-9223372036854775808", {}, INT64_MIN},
      {"0X1f", 31, 31},
      {"-$10", -16, -16},
      {"$FFFFFFFF", -1, 0xFFFFFFFF},
      {"$FFFFFFFFFFFFFFFF", {}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt(c.text), c.narrow) << c.text;
    EXPECT_EQ(ParseInt64(Utf16(c.text)), c.wide) << c.text;
  }
  // 18446744073709551617 is 2^64 + 1, which would pass for 1 if the overflow went unnoticed. Here
  // the widths swap text types with the loop above, so both parsers see both encodings.
  for (const std::string_view text :
       {"", " ", "-", "$", "0x", "+-1", "1 ", "\t1", "1a", "1.0", "$g", "$0x1", "\u0131",
        "9223372036854775808", "18446744073709551617", "$10000000000000000"}) {
    EXPECT_EQ(ParseInt64(text), std::nullopt) << text;
    EXPECT_EQ(ParseInt(Utf16(text)), std::nullopt) << text;
  }
}

TEST(Format, PutsPiecesTogether) {
  // INT64_MIN has no positive counterpart in its type, so negating it before printing would
  // overflow.
  EXPECT_EQ(Concat(u"a"s, u'b', 0, u" "sv, INT64_MIN, u' ', UINT64_MAX),
            u"ab0 -9223372036854775808 18446744073709551615");
  // The inserted %d is not read as a format again.
  EXPECT_EQ(Format(u"%s=%d%%", u"%d", -5), u"%d=-5%");
  // Refused are a placeholder without an argument, an unknown letter and a lone percent sign at
  // the end.
  for (const auto* format : {u"%d%d", u"%x", u"%d%"})
    EXPECT_THROW(Format(format, 1), EConvertError);
}

TEST(Error, CarriesItsMessageAndTheSystemsText) {
  EXPECT_EQ(MessageOf(EConvertError(u"\u20AC")), u"\u20AC");
  // Code 2 means a missing file both to Windows and as an errno value, so only the wording differs
  // between systems.
  const EOSError error(2);
  EXPECT_EQ(error.ErrorCode(), 2U);
  EXPECT_THAT(
      error.what(),
      testing::AnyOf(testing::StrEq("System error 2: File not found."),
                     testing::StrEq("System error 2: No such file or directory"),
                     testing::StrEq("System error 2: The system cannot find the file specified.")));
}

// Folder and name together give the path again, and so do stem and extension. The folder keeps its
// delimiter, which may be either slash or a drive's colon, and a dot in a folder, as in /a.d/b,
// starts no extension.
TEST(Path, SplitsANameIntoItsParts) {
  const struct {
    std::u16string_view path, folder, name, extension, stem;
  } cases[] = {
      {u"C:\\a\\b.tar.gz", u"C:\\a\\", u"b.tar.gz", u".gz", u"C:\\a\\b.tar"},
      {u"/a.d/b", u"/a.d/", u"b", u"", u"/a.d/b"},
      {u"C:b.", u"C:", u"b.", u".", u"C:b"},
      {u"a.d\\", u"a.d\\", u"", u"", u"a.d\\"},
      {u".x", u"", u".x", u".x", u""},
      {u"", u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(FileNameOf(c.path), c.name);
    EXPECT_EQ(ExtensionOf(c.path), c.extension);
    EXPECT_EQ(WithoutExtension(c.path), c.stem);
  }
  EXPECT_EQ(WithTrailingDelimiter(u"a"), u"a\\");
  EXPECT_EQ(WithTrailingDelimiter(u"a/"), u"a/");
  // An empty path stays empty, as a lone backslash would name a root.
  EXPECT_EQ(WithTrailingDelimiter(u""), u"");
  EXPECT_EQ(WithoutTrailingDelimiter(u"a/"), u"a");
}

// Numbers and strings are copied as written: 1.50 keeps its zero, 1E+400 need not fit a double,
// escapes stay undecoded, and a repeated name is kept in its place.
TEST(CompactJson, RemovesOnlyTheSpaceBetweenTokens) {
  EXPECT_EQ(CompactJson(" {\r\n\t\"z\" : [ 1.50, -0, 1E+400, 123456789012345678901234567890 ] }\n"),
            R"({"z":[1.50,-0,1E+400,123456789012345678901234567890]})");
  EXPECT_EQ(CompactJson(R"({ "b": "x \" y\\" , "a": "\u00e9 \/ é", "b": null })"),
            R"({"b":"x \" y\\","a":"\u00e9 \/ é","b":null})");
  // At this depth a parser that called itself for each level could run out of stack. The plain
  // comparison below keeps a failure from printing 600,000 characters.
  const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  EXPECT_TRUE(CompactJson(deep) == deep);
}

TEST(CompactJson, RefusesWhatIsNotJson) {
  // The sv suffix makes the NUL and the x after {} part of the text. A byte order mark and invalid
  // UTF-8 are refused as well.
  for (const std::string_view text :
       {""sv, "{"sv, "{}{}"sv, "[1 2]"sv, "[1,]"sv, "{a:1}"sv, "[01]"sv, "[\"a\nb\"]"sv, "{}\0x"sv,
        "\uFEFF{}"sv, "\"\xFF\""sv}) {
    EXPECT_THROW(CompactJson(text), EConvertError) << text;
  }
}

// JSON made up from a seed: values of every kind, nested, with white space between the tokens.
std::string GeneratedJson(std::minstd_rand& random, int depth) {
  static constexpr std::string_view kScalars[] = {"0",
                                                  "-0",
                                                  "12",
                                                  "-3.25",
                                                  "1.5e+3",
                                                  "2E-2",
                                                  "1e4932",
                                                  "1.2e4932",
                                                  "0.00001e4937",
                                                  "123456789012345678901234567890",
                                                  "true",
                                                  "false",
                                                  "null",
                                                  R"("")",
                                                  R"("a b")",
                                                  R"("\" \\ \/ \b\f\n\r\t")",
                                                  R"("\u00e9\uD83D\uDE00")",
                                                  "\"\xC3\xA9\xE4\xB8\xAD\"",
                                                  R"("\u003C\u003e")"};
  static constexpr std::string_view kBlanks[] = {"", " ", "\r\n", "\t  "};
  const auto blank = [&] { return std::string(kBlanks[random() % std::size(kBlanks)]); };
  // Depth 0 always gives a scalar, which ends the recursion.
  if (depth == 0 || random() % 3 == 0) return std::string(kScalars[random() % std::size(kScalars)]);
  const bool isObject = random() % 2 == 0;
  std::string json(isObject ? "{" : "[");
  // Zero to three members, so empty objects and arrays occur too, with or without blanks inside.
  const unsigned count = random() % 4;
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0) json += blank() + "," + blank();
    if (isObject) json += "\"k" + std::to_string(i) + "\"" + blank() + ":" + blank();
    json += GeneratedJson(random, depth - 1);
  }
  return json + blank() + (isObject ? "}" : "]");
}

// What CompactJson makes of the text, or nothing for what it refuses.
std::optional<std::string> Compacted(std::string_view utf8) {
  // Any other exception passes through and fails the test.
  try {
    return CompactJson(utf8);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// The same, from pieces of UTF-16 cut at `cuts`.
std::optional<std::string> CompactedInPieces(std::string_view utf8, size_t cuts, unsigned seed) {
  // Broken UTF-8 would become U+FFFD here and could pass inside a string, while CompactJson
  // refuses it, so callers must give well-formed text.
  const std::u16string text = Utf16(utf8);
  std::vector<size_t> ends;
  std::minstd_rand random(seed);
  // Equal cuts are welcome: with ends 2, 2 and 5 the pieces are 0 to 2, an empty one, and 2 to 5.
  // An empty text gets no cuts, as the remainder by zero is undefined.
  for (size_t i = 0; i < cuts && !text.empty(); ++i) ends.push_back(random() % text.size());
  ends.push_back(text.size());
  std::ranges::sort(ends);
  JsonChecker checker;
  JsonCompacter compacter;
  std::u16string kept;
  size_t start = 0;
  for (const size_t end : ends) {
    const std::u16string_view piece = std::u16string_view(text).substr(start, end - start);
    checker.Add(piece);
    compacter.Add(piece, kept);
    start = end;
  }
  // The verdict waits for the last piece, since a start such as [1 is not yet JSON. What was kept
  // until then counts only if the whole text passes.
  if (!checker.IsJson()) return std::nullopt;
  return Utf8(kept);
}

// The table states no verdicts, as CompactJson's answer is the expected one. Some numbers hide
// their size: the one with 10,000 zeros after the point and exponent 10004 is just 1000.
TEST(JsonChecker, TakesWhatCompactJsonTakesInPiecesOfAnyLength) {
  const std::string manyDigits(4932, '9');
  const std::string cases[] = {"{}",
                               "[]",
                               "{\"a\":[1,{}]}",
                               "[1e4932]",
                               "[1.18973e4932]",
                               "[-1.18974e4932]",
                               "[1" + std::string(4932, '0') + "]",
                               "[1" + std::string(4931, '0') + "]",
                               "[0." + std::string(10000, '0') + "1e10004]",
                               "[" + manyDigits + "." + manyDigits + "]",
                               "[1e999999999999999999]",
                               "[1e-999999999999999999]",
                               "[\"\\ud800\\udc00\"]",
                               "[\"\\ud800\"]",
                               "[\"\\udc00\"]",
                               "[\"\\ud800\\u0041\"]",
                               "[\"\\ud800x\"]",
                               "[1,]",
                               "{\"a\":1,}",
                               "{\"a\" 1}",
                               "[01]",
                               "[1.]",
                               "[.5]",
                               "[1e]",
                               "[-]",
                               "[+1]",
                               "[tru]",
                               "[nulll]",
                               "[\"\x01\"]",
                               "[\"a\nb\"]",
                               "{} {}",
                               "[\"\\x\"]",
                               "{]",
                               "[}",
                               "[\"\\u12G4\"]",
                               "[1 2]",
                               " [ true , false ] ",
                               "[\"\xC3\xA9\"]",
                               "[\xC3\xA9]",
                               "{\"\xE4\xB8\xAD\":\"\xE4\xB8\xAD\"}"};
  for (const std::string& text : cases) {
    EXPECT_EQ(CompactedInPieces(text, 0, 1), Compacted(text)) << text.substr(0, 40);
    EXPECT_EQ(CompactedInPieces(text, 5, 2), Compacted(text)) << text.substr(0, 40);
  }
  // Broken by a character put in place of any ASCII one, too: the pieces come from a code page, and
  // so are whole characters.
  constexpr std::string_view kBreakers = "{}[],:\"\\ 0-.eE+tn\x01\x7F";
  std::minstd_rand random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string text = GeneratedJson(random, 4);
    const size_t at = random() % text.size();
    // Odd rounds break the text. Without the cast, bytes from 80 up could be negative and count as
    // ASCII, and replacing one would tear a UTF-8 character. The new character may leave the JSON
    // valid, so the results are compared rather than a refusal expected.
    if (i % 2 == 1 && static_cast<unsigned char>(text[at]) < 0x80) {
      text[at] = kBreakers[random() % kBreakers.size()];
    }
    // The cuts run from 0 to 6, and as 7 is odd, intact and broken texts both meet every count.
    ASSERT_EQ(CompactedInPieces(text, i % 7, i), Compacted(text)) << text;
  }
}

TEST(EscapeJson, LeavesNothingThatEndsAStringOrALine) {
  EXPECT_EQ(EscapeJson(u"\"\\/\r\n\t\0\x1F\u2028é"sv), uR"(\"\\/\r\n\t\u0000\u001F\u2028é)");
}

}  // namespace
}  // namespace platform
