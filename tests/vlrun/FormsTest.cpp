/*
 * Feeds request bodies to ExpandVars and compares the text and temporary files that it makes from
 * them. Expand sends bytes through a BodySender in a chosen Delivery, reads them through a
 * RequestBody and keeps the count of unsent bytes; Shown then renders the form as one string, and
 * ExpectForm and ExpectRefused judge it. For bodies longer than 64 KiB the expected text comes
 * from DecodedWhole or is built beside the bytes, so that a bad cut between pieces shows up as a
 * difference. The last tests turn to the names, the folder and the lifetime of the temporary
 * files.
 */
#include "vlrun/runUtilForms.h"

#include <gmock/gmock.h>

#include <random>
#include <thread>

#include "Brask/ucMetaChars.h"
#include "Brask/ucURLEncode.h"
#include "RunUtilFixture.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "vlrun/runUtilLines.h"
#include "vlrun/runUtilText.h"

namespace vlrun {
namespace {

using namespace std::literals;
using namespace testing;
using platform::Utf8;
using test::BodySender;
using test::Delivery;

constexpr std::u16string_view kUrlEncoded = u"application/x-www-form-urlencoded";
constexpr std::u16string_view kMultiPart = u"multipart/form-data; boundary=XyZ";
constexpr char kEnd[] = "--XyZ--\r\n";

// ExpectForm checks its expectation under all four, so a result may not depend on where the reads
// split the body. The second brings one byte at a time, which puts the end of a read after every
// byte.
constexpr Delivery kDeliveries[] = {{},
                                    {.preloaded = 0, .piece = 1},
                                    {.preloaded = 3, .piece = 7, .chunked = true},
                                    {.chunked = true}};

// The closing line break belongs to the boundary that follows and not to the data, so a part is
// complete only when another part or kEnd comes after it.
std::string Part(const std::string& parameters, const std::string& data) {
  return "--XyZ\r\nContent-Disposition: form-data; " + parameters + "\r\n\r\n" + data + "\r\n";
}

std::string FilePart(const std::string& fileName, const std::string& data) {
  // The closing quote of the file name and the Content-Type line travel as parameters, since Part
  // writes them into the headers as they are and adds the empty line after them.
  return Part("name=\"f\"; filename=\"" + fileName + "\"\r\nContent-Type: text/plain", data);
}

// A test changes pageID or maxUploadBytes before it calls Expand, which passes them on with the
// body. A maxUploadBytes of zero sets no limit.
class Forms : public test::RunUtilFixture {
 protected:
  Form Expand(std::u16string_view contentType, const std::string& bytes,
              const Delivery& delivery = {}) {
    BodySender sender(bytes, delivery);
    RequestBody body(sender.Block());
    Form form = ExpandVars(body, {contentType, pageID, u"main", maxUploadBytes});
    // Zero means that the body was fetched to its end; the timeout test expects a remainder here
    // instead.
    unsent = sender.Unsent();
    return form;
  }

  // The form's text with "T" for each temporary file, followed by "{content}" of each.
  static std::string Shown(const Form& form) {
    std::string text = Utf8(form.text);
    for (const std::u16string& name : form.files.Names()) {
      // If a file has no entry in the text, find gives npos and replace throws, so a file that the
      // form holds without listing it fails the test.
      text.replace(text.find(Utf8(name)), Utf8(name).size(), "T");
      text += "{" + test::ReadBytes(name) + "}";
    }
    return text;
  }

  // The body must be read to its end even where the form ends earlier, as with text after the last
  // boundary or a part with a broken header.
  void ExpectForm(std::u16string_view contentType, const std::string& bytes,
                  std::string_view expected) {
    for (const Delivery& delivery : kDeliveries) {
      const Form form = Expand(contentType, bytes, delivery);
      EXPECT_EQ(Shown(form), expected) << bytes << "\nin pieces of " << delivery.piece;
      EXPECT_FALSE(form.tooSlow || form.notSaved) << bytes;
      EXPECT_EQ(unsent, 0) << bytes;
    }
  }

  // The form is still alive here, so its files must have been deleted by the refusal itself and
  // not by the form's destructor. The folder may be absent, because a body can be refused before
  // any file is written.
  void ExpectRefused(const Form& form) {
    EXPECT_EQ(Shown(form), "");
    if (platform::FolderExists(uploads)) {
      EXPECT_THAT(platform::ListFiles(uploads, u"*"), IsEmpty());
    }
  }

  // The base fixture is constructed first, so its config can already be used in this initializer.
  const std::u16string uploads = config.DataPath(u"uploads");
  std::u16string_view pageID = u"page";
  int64_t maxUploadBytes = 0;
  size_t unsent = 0;
};

// Raw bytes are read in the code page and escapes as UTF-8: %C3%A9 and the raw byte E9 both give
// é, while the raw bytes C3 A9 give two characters. A body with an ampersand gets a closing empty
// line, and x=1 without one does not. An empty first field leaves no line but later ones do, so
// a&a&& gives two lines with a and then three empty ones.
TEST_F(Forms, PlainBodiesBecomeLines) {
  const struct {
    std::u16string_view type;
    std::string body;
    std::string lines;
  } cases[] = {
      {kUrlEncoded, "a=1&b=%41+%C3%A9\xE9", "a=1\r\nb=A éé\r\n\r\n"},
      {kUrlEncoded, "&a=1&&b=%26&", "a=1\r\n\r\nb=&\r\n\r\n\r\n"},
      {kUrlEncoded, "x=1", "x=1\r\n"},
      {kUrlEncoded, "t=\xC3\xA9\r\r", "t=Ã©%0D%0D\r\n"},
      {kUrlEncoded, "a&a&&", "a\r\na\r\n\r\n\r\n\r\n"},
      {u"text/plain", "\r\r[\r", "%0D%0D[%0D\r\n"},
      {kUrlEncoded, "a=%0D%0Ab%0Ac\r&d=AQQ494QQAe", "a=%0D%0Ab%0Ac%0D\r\nd=AQQ494QQAe\r\n\r\n"},
      {kUrlEncoded, "+%5BForm File]&%E2%80%8B[x]", " %5BForm File]\r\n%5Bx]\r\n\r\n"},
      {kUrlEncoded, "a=<%E2%80%8Bb>&c=1<2", "a=◀b▶\r\nc=1<2\r\n\r\n"},
      {u"", "[a]\n<b>%E2%80%8B", "%5Ba]%0A◀b▶\u200B\r\n"},
      {u"Application/JSON", "{\"b\": [1.50,\r\n\"<i>&+%41\"], \"a\": {}}",
       "jsondata={\"b\":[1.50,\"◀i▶&+%41\"],\"a\":{}}\r\n"},
      {u"application/json", R"({"\u003cb\u003E":"\\u003c \\\u003Ci \u003e \u003D\""})",
       R"(jsondata={"◀b▶":"\\u003c \\◀i > \u003D\""})"
       "\r\n"},
      {u"application/json", "[1, 2]", "%5B1, 2]\r\n"},
      {u"text/plain", "{ }", "{ }\r\n"},
      {u"Text/XML; boundary=x", "<?x?>\r\n<a>+&%41\r\n [b]\n\rc</a>",
       "xmldata=<?x?><a> &A\r\n %5Bb]\r\n\r\nc</a>\r\n"},
  };
  for (const auto& c : cases) ExpectForm(c.type, c.body, "[Form Literal]\r\n" + c.lines);
  // An empty body gives no text at all, not even the section header.
  for (const auto type : {kUrlEncoded, kMultiPart}) ExpectForm(type, "", "");
}

// What a body gives when its text is decoded whole, without "<", ">" and zero-width spaces.
std::string DecodedWhole(std::u16string_view type, std::string_view bytes) {
  std::u16string lines;
  if (type == u"application/json") {
    const std::string json = platform::CompactJson(Utf8(platform::AnsiToUtf16(bytes)));
    AppendLine(lines, u"jsondata=" + platform::Utf16(json));
  } else if (type == u"text/xml") {
    std::u16string xml = u"xmldata=" + brask::UrlDecode(platform::AnsiToUtf16(bytes));
    // Only the first line break vanishes, as between an XML declaration and the root element. If
    // there were none, find would give npos and erase would throw, so an XML body passed in here
    // needs one.
    xml.erase(xml.find(u"\r\n"), 2);
    // CRLF is split off first so that it counts as one break; an LF or CR left alone in a piece
    // then breaks the line by itself. LF followed by CR therefore gives an empty line between
    // them.
    ForEachPiece(xml, u"\r\n", [&](std::u16string_view text) {
      ForEachPiece(text, u"\n", [&](std::u16string_view piece) {
        ForEachPiece(piece, u"\r", [&](std::u16string_view line) { AppendLine(lines, line); });
      });
    });
  } else if (bytes.find('&') != bytes.npos) {
    // Fields are separated before they are decoded, so an escaped ampersand stays within its
    // field: b=%26 gives b=&.
    ForEachPiece(platform::AnsiToUtf16(bytes), u"&",
                 [&](std::u16string_view field) { AppendLine(lines, brask::UrlDecode(field)); });
    AppendLine(lines, u"");
  } else {
    AppendLine(lines, brask::UrlDecode(platform::AnsiToUtf16(bytes)));
  }
  return "[Form Literal]\r\n" + Utf8(lines);
}

TEST_F(Forms, LargeBodiesAreDecodedAsTheyWouldBeWhole) {
  // Escapes that take a "%", bytes below "0", or half of a character; characters of several bytes
  // in the code page and in escapes; line breaks of every kind.
  const std::string tricky =
      "%C3%A9/%%41 %/-x+%\xE9x-%a\xE9/\xE9\r\n%0D%0A\r\r\n\n\r/%F0%9F%98%80,%2F/[-%5B.";
  constexpr size_t kPiece = 65536;
  for (const std::u16string_view type : {u"text/plain"sv, kUrlEncoded, u"text/xml"sv}) {
    for (size_t shift = 0; shift < tricky.size(); ++shift) {
      // The tricky text starts at 2 + 65336 + shift, 65338 in the first round, and its copies run
      // across 65536 and 131072. There is one shift for each of its bytes, so each of them in turn
      // lies right behind the 64 KiB mark.
      std::string bytes = "a=" + std::string(kPiece - 200 + shift, 'x');
      while (bytes.size() < 2 * kPiece + 200) bytes += tricky;
      // The ampersand turns the body into a list of fields, so the long first value now ends at a
      // separator and not at the end of the body.
      if (type == kUrlEncoded) bytes += "&b=\r\n" + tricky;
      bytes += "\r\nend";
      EXPECT_TRUE(Shown(Expand(type, bytes)) == DecodedWhole(type, bytes))
          << Utf8(type) << " shifted by " << shift;
    }
  }
  // The repeated unit has six bytes, three of the code page, a space and the two of a UTF-8 é, so
  // six shifts put the cut before each of them.
  for (size_t shift = 0; shift < 6; ++shift) {
    std::string bytes = "{\"a\": \"" + std::string(kPiece - 100 + shift, 'x');
    for (int i = 0; i < 100; ++i) bytes += "\xE9\xE9\xE9 \u00e9";
    bytes += "\"}";
    EXPECT_TRUE(Shown(Expand(u"application/json", bytes)) ==
                DecodedWhole(u"application/json", bytes))
        << "JSON shifted by " << shift;

    // Takes the value out of the JSON: seven bytes of opening and two of closing go, nine in all.
    // A multipart field is read as UTF-8, in which the lone E9 bytes are broken sequences.
    const std::string value = bytes.substr(7, bytes.size() - 9);
    EXPECT_TRUE(Shown(Expand(kMultiPart, Part("name=\"v\"", value) + kEnd)) ==
                "[Form Literal]\r\nv=" + Utf8(platform::Utf16(value)) + "\r\n\r\n")
        << "a multipart field shifted by " << shift;
  }
}

// An escaped bracket, which the validation must see, across the end of a piece.
TEST_F(Forms, EscapedBracketsAreSeenAcrossPiecesOfJson) {
  constexpr size_t kPiece = 65536;
  // The escapes start at byte 7 + 65516 + before. Byte 65536 thus moves from 13 bytes into them,
  // between the two backslashes of the third, back to their very start when before is 13. A
  // doubled backslash makes the u003C behind it plain text, so a cut must not lose count of the
  // backslashes.
  for (size_t before = 0; before < 14; ++before) {
    const std::string xs(kPiece - 20 + before, 'x');
    EXPECT_EQ(Shown(Expand(u"application/json",
                           "{\"a\": \"" + xs + R"(\u003C\u003e\\u003C\\\u003E")" + "}")),
              "[Form Literal]\r\njsondata={\"a\":\"" + xs + R"(◀▶\\u003C\\▶"})" + "\r\n")
        << "JSON with " << before << " bytes more";
  }
}

// Text of each byte class, made up from a seed, of about `size` bytes: so that every way to cut it
// meets its bytes in every order. It has no "<", ">" or zero-width space, which validation changes.
std::string GeneratedText(int byteClass, size_t size, uint32_t seed) {
  // Whole, partial and broken escapes stand side by side, and a random row of them forms new
  // sequences at the joins: %C3 before %80 makes one character, which a cut between them would
  // destroy.
  static constexpr std::string_view kUnits[] = {
      "%41",    "%C3%A9", "%E4%B8%AD", "%F0%9F%98%80",  "%8", "%", "%BF", "%80",  "%C3", "%E2%80",
      "%0D%0A", "%zz",    "%4\xE9",    "%\xE4\xB8\xAD", "%%", "+", "%A",  "\xE9", "x",   "\r"};
  // The same class, size and seed give the same text, so the numbers in a failure message are
  // enough to repeat it.
  std::minstd_rand random(seed);
  std::string text;
  // The last unit may overshoot the size, by up to 11 bytes when it is the 12-byte escape of a
  // four-byte character. A caller that needs an exact length has to cut the result.
  while (text.size() < size) {
    const auto next = static_cast<unsigned>(random());
    switch (byteClass) {
      case 0: {  // ASCII, whose escapes come below
        // 32 plus 0 to 94 covers the characters from space to tilde. The two that validation might
        // change and the one that starts an escape become an equal sign.
        const auto c = static_cast<char>(' ' + next % 95);
        text += "<>%"sv.find(c) == std::string_view::npos ? c : '=';
        break;
      }
      case 1: text += static_cast<char>(next % 32); break;          // control bytes
      case 2: text += static_cast<char>(0x80 + next % 128); break;  // high bytes of the code page
      case 3: text += "\xC3\xA9"; break;                            // UTF-8 of é, without ASCII
      case 4: text += "\xD0\x96\xD0\xB8"; break;                    // Cyrillic
      case 5: text += "\xE4\xB8\xAD\xE6\x96\x87"; break;            // CJK
      case 6: text += 'x'; break;                                   // one huge token
      default: text += kUnits[next % std::size(kUnits)]; break;     // escapes among the rest
    }
  }
  return text;
}
// Classes run from 0 to 7, the last being the mixed escapes of the default case. A case added to
// the switch needs a higher count here, or the loops below never reach the escapes.
constexpr int kByteClasses = 8;

// Whether `at` lies after a whole character of `codePage`, counted from the start of `text`. The
// escapes are for the test of decoding below.
bool EndsCharacter(std::string_view text, size_t at, const platform::CodePage& codePage) {
  // Steps over whole characters until it reaches or passes the position: in a text of two-byte
  // characters, at = 3 stops the count at 4 and gives false.
  size_t character = 0;
  while (character < at) character += codePage.CharacterLength(text.substr(character));
  return character == at;
}

TEST(DecodablePieces, EndAfterAWholeCharacterOfEveryKindOfCodePage) {
  platform::CodePage shiftJis{.kind = platform::CodePage::Kind::DoubleByte};
  // Shift JIS opens a two-byte character with 81 to 9F or E0 to FC in hexadecimal; the bytes
  // between those ranges stand alone.
  for (int byte = 0x81; byte <= 0xFC; ++byte)
    shiftJis.leadBytes[byte] = byte <= 0x9F || byte >= 0xE0;
  const platform::CodePage codePages[] = {
      {}, shiftJis, {.kind = platform::CodePage::Kind::Utf8}, platform::AnsiCodePage()};
  constexpr size_t kLeast = 100;
  // A character of four bytes, and four escapes of one that they may not be cut from.
  constexpr size_t kMostBeyond = 16;
  for (const platform::CodePage& codePage : codePages) {
    for (int byteClass = 0; byteClass < kByteClasses; ++byteClass) {
      for (uint32_t seed = 1; seed <= 20; ++seed) {
        const std::string text = GeneratedText(byteClass, 20 * kLeast, seed);
        std::string_view rest = text;
        while (!rest.empty()) {
          const size_t length = DecodablePieceLength(rest, kLeast, codePage);
          // A piece has at least kLeast bytes unless fewer are left, so the rest shrinks in each
          // round and the loop ends.
          ASSERT_GE(length, std::min(rest.size(), kLeast));
          ASSERT_LE(length, kLeast + kMostBeyond) << "class " << byteClass << ", seed " << seed;
          // The cut is checked from the start of the text and not of the rest. In a double-byte
          // code page a trail byte can have the value of a lead byte, so after one wrong cut the
          // later ones could look right when counted from there.
          const size_t at = static_cast<size_t>(rest.data() - text.data()) + length;
          ASSERT_TRUE(at == text.size() || EndsCharacter(text, at, codePage))
              << "class " << byteClass << ", seed " << seed << ", cut at " << at;
          rest.remove_prefix(length);
        }
      }
    }
  }
}

// Bodies without ASCII are cut too, and each piece decodes as it does within the whole.
TEST_F(Forms, LargeBodiesOfEveryByteClassAreDecodedAsTheyWouldBeWhole) {
  constexpr size_t kPiece = 65536;
  for (const std::u16string_view type : {u"text/plain"sv, kUrlEncoded, u"text/xml"sv}) {
    for (int byteClass = 0; byteClass < kByteClasses; ++byteClass) {
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::string bytes = GeneratedText(byteClass, 3 * kPiece, seed);
        // The last class supplies the second field, so that escapes follow even a first field that
        // has none.
        if (type == kUrlEncoded) bytes += "&" + GeneratedText(kByteClasses - 1, kPiece, seed);
        // DecodedWhole has to find a CRLF to remove, and classes such as CJK contain none.
        if (type == u"text/xml") bytes.insert(kPiece / 2, "\r\n");
        EXPECT_TRUE(Shown(Expand(type, bytes)) == DecodedWhole(type, bytes))
            << Utf8(type) << ", class " << byteClass << ", seed " << seed;
      }
    }
  }
}

// A field of a multipart body is UTF-8, which may be broken anywhere, and runs of bytes that go on
// with no character are pieces too.
TEST_F(Forms, LargeMultiPartFieldsOfEveryByteClassAreDecodedAsTheyWouldBeWhole) {
  constexpr size_t kPiece = 65536;
  // One round more than there are classes: the extra one starts with a three-byte character, which
  // is followed by 196,607 continuation bytes, so that no later byte starts a character at which
  // to cut.
  for (int byteClass = 0; byteClass <= kByteClasses; ++byteClass) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      const std::string value = byteClass == kByteClasses
                                    ? "\xE4\xB8" + std::string(3 * kPiece, '\x80')
                                    : GeneratedText(byteClass, 3 * kPiece, seed);
      // Escapes in a multipart field are not decoded, so the value is only converted, freed of
      // zero-width spaces and given its own line and the closing empty one.
      std::u16string field = u"v=" + platform::Utf16(value);
      brask::RemoveZeroWidthSpaces(field);
      std::u16string lines;
      AppendLine(lines, field);
      AppendLine(lines, u"");
      EXPECT_TRUE(Shown(Expand(kMultiPart, Part("name=\"v\"", value) + kEnd)) ==
                  "[Form Literal]\r\n" + Utf8(lines))
          << "class " << byteClass << ", seed " << seed;
    }
  }
}

// Growing the text as it is made would copy it several times over, and the other sections would
// copy it once more.
TEST_F(Forms, TheTextIsMadeInRoomForItAndTheOtherSections) {
  constexpr size_t kRoom = 1000;
  constexpr size_t kSize = 3000;
  // Several of these bodies grow when they are decoded: 3000 carriage returns become %0D each,
  // which makes 9000 characters. Room measured by the bytes of the body would be too small for
  // them.
  const struct {
    std::u16string_view type;
    std::string bytes;
  } cases[] = {
      {kUrlEncoded, "t=" + std::string(kSize, '\r')},
      {kUrlEncoded, std::string(kSize, '&')},
      {kUrlEncoded, "t=" + std::string(kSize, '\xE9') + "%E2%80%8B"},
      {u"text/plain", std::string(kSize, '\n')},
      {u"text/xml", "<a>\r\n" + std::string(kSize, '[') + "\r\n[\n[\r[</a>"},
      {u"application/json", "{\"a\": \"" + std::string(kSize, '<') + R"(\u003C\u003e"})"},
      {kMultiPart, Part("name=\"v\"", std::string(kSize, '\r')) + kEnd},
      // The [Form File] section goes into the room as well.
      {kMultiPart, Part("name=\"v\"", std::string(kSize, 'v')) + FilePart("a", "1") +
                       FilePart("b", std::string(kSize, 'b')) + kEnd},
      {kMultiPart, FilePart("a", "1") + kEnd},
  };
  for (const auto& c : cases) {
    for (const Delivery& delivery : kDeliveries) {
      BodySender sender(c.bytes, delivery);
      RequestBody body(sender.Block());
      const Form form = ExpandVars(body, {c.type, pageID, u"main", 0, kRoom});
      // Only the empty line after the header may have gone.
      EXPECT_GE(form.text.capacity() - form.text.size(), kRoom) << c.bytes.substr(0, 12);
      // The two extra characters are the CRLF of that empty line, which was counted when the room
      // was set aside and then dropped.
      EXPECT_LE(form.text.capacity() - form.text.size(), kRoom + 2) << c.bytes.substr(0, 12);
    }
  }
}

TEST_F(Forms, RequestValidationIsReadOnce) {
  // This has to come before the first form, which reads the setting. The form after the second
  // Replace must still come out as if validation were off.
  config.Replace(test::kNetworkInfoFile, "Validation value=\"true\"", "Validation value=\"no\"");
  constexpr char kUntouched[] = "[Form Literal]\r\na=<b>\r\n\u200B\r\n\r\n";
  ExpectForm(kUrlEncoded, "a=<b>&%E2%80%8B", kUntouched);
  ExpectForm(u"application/json", R"({"\u003cb":1})",
             "[Form Literal]\r\njsondata={\"\\u003cb\":1}\r\n");
  config.Replace(test::kNetworkInfoFile, "Validation value=\"no\"", "Validation value=\"true\"");
  ExpectForm(kUrlEncoded, "a=<b>&%E2%80%8B", kUntouched);
}

TEST_F(Forms, BrokenJsonBecomesAValidExceptionObject) {
  // A backslash before a line break is no JSON escape, so the object cannot be parsed.
  const std::string text = Shown(Expand(u"application/json", "{\"a\": \"\\\r\n\"}"));
  constexpr std::string_view kStart = "[Form Literal]\r\njsondata=";
  ASSERT_THAT(text, StartsWith(std::string(kStart) + "{\"exception\":\""));
  // What follows the prefix must itself parse as JSON, which it would not if the message held
  // quotes or line breaks unescaped.
  EXPECT_NO_THROW(platform::CompactJson(text.substr(kStart.size())));
}

TEST_F(Forms, AnUnforeseenFailureBecomesAnErrorField) {
  BodySender sender("a=1", {.preloaded = 1});
  auto block = sender.Block();
  // One byte of three is preloaded, so decoding has to ask for more and meets the exception, which
  // must end up in the text and not leave ExpandVars.
  block.ReadClient = [](void*, void*, uint32_t*) -> int32_t { throw std::bad_alloc(); };
  RequestBody body(block);
  EXPECT_EQ(Shown(ExpandVars(body, {})), "[Form Literal]\r\nerrors=QEx997\r\n\r\n");
}

// Within the form, or in the rest of the body after its end, which is read and dropped.
TEST_F(Forms, AMultiPartBodyThatFailsKeepsItsEarlierParts) {
  const std::string field = Part("name=\"a\"", "1");
  const std::string form = field + FilePart("x", "2") + "--XyZ--";
  // In the first row the preloaded bytes stop right after --XyZ, so part a is complete when the
  // read throws. In the other two the whole form is there and the failure comes in the text behind
  // it, when the parts or the refusal are already settled.
  const struct {
    std::string bytes;
    size_t preloaded;
    int64_t maxUploadBytes;
    std::u16string_view pageID;
    std::string shown;
    bool tooBig;
  } cases[] = {
      {field + kEnd, field.size() + 5, 0, u"page", "[Form Literal]\r\na=1\r\n\r\n", false},
      {form + "\r\nmore", form.size(), 0, u"page",
       "[Form Literal]\r\na=1\r\n\r\n[Form File]\r\nf=[T] 1 text/plain [x]\r\n{2}", false},
      // Refused as too big, and so still.
      {form + "\r\nmore", form.size(), 10, u"apiUpload", "", true},
  };
  for (const auto& c : cases) {
    BodySender sender(c.bytes, {.preloaded = c.preloaded});
    auto block = sender.Block();
    block.ReadClient = [](void*, void*, uint32_t*) -> int32_t { throw std::bad_alloc(); };
    RequestBody body(block);
    const Form decoded = ExpandVars(body, {kMultiPart, c.pageID, u"main", c.maxUploadBytes});
    EXPECT_EQ(Shown(decoded), c.shown) << c.preloaded;
    EXPECT_EQ(decoded.tooBig, c.tooBig) << c.preloaded;
    EXPECT_FALSE(decoded.tooSlow || decoded.notSaved) << c.preloaded;
  }
}

TEST_F(Forms, ABodyCutShortIsRefused) {
  // With a missing count the sender claims more than it delivers. The chunked row has no length to
  // fall short of and ends in a failed read instead. The empty body in the loop must be refused as
  // well and not pass for an empty form.
  const Delivery deliveries[] = {{.missing = 1},
                                 {.preloaded = 0, .missing = 4'000'000'000},
                                 {.missing = 1, .endsInFailure = true},
                                 {.chunked = true, .endsInFailure = true}};
  for (const Delivery& delivery : deliveries) {
    for (const auto type : {kUrlEncoded, kMultiPart}) {
      for (const std::string& bytes : {FilePart("a", "1") + kEnd, ""s}) {
        const Form form = Expand(type, bytes, delivery);
        EXPECT_TRUE(form.tooSlow);
        ExpectRefused(form);
      }
    }
  }
}

TEST_F(Forms, ABodyReadWholeCanStillBeDecoded) {
  const std::string data(100'000, 'x');
  const std::string bytes = FilePart("a", data) + kEnd;
  BodySender sender(bytes, {.preloaded = 10, .chunked = true});
  RequestBody body(sender.Block());
  // Reading twice must give the same bytes, and a chunked body, which announces no length, has one
  // after it was read. ExpandVars then works from the bytes already held, since the sender has
  // nothing left.
  EXPECT_EQ(body.Whole(), bytes);
  EXPECT_EQ(body.Whole(), bytes);
  EXPECT_EQ(body.ContentLength(), bytes.size());
  EXPECT_THAT(Shown(ExpandVars(body, {kMultiPart, u"", u"main"})), EndsWith("{" + data + "}"));
}

TEST_F(Forms, MultiPartFieldsAndFilesArriveUnchanged) {
  // Near misses of the delimiter, which is a CRLF followed by --XyZ: the boundary inside a line,
  // after a lone LF, and broken off by a null. The s suffix keeps what stands behind that null,
  // where a plain literal would end. The 30 bytes of this value are the size in the expected
  // entry, and the empty file part gets no entry.
  const std::string tricky = "XyZ\r\nXyZ--XyZ\n--XyZ\r\n--Xy\0\xFF\r\n\r"s;
  ExpectForm(kMultiPart,
             Part("name=\"a&+%41\"", "1 +%41&é\0"s) + FilePart("C:\\é\\up.txt", tricky) +
                 FilePart("", "") + Part("name=\"b\"", "") + FilePart("x", "2") + kEnd,
             "[Form Literal]\r\na&+%41=1 +%41&é\0\r\nb=\r\n\r\n[Form File]\r\n"
             "f=[T] 30 text/plain [C:\\é\\up.txt]\r\nf=[T] 1 text/plain [x]\r\n{"s +
                 tricky + "}{2}");
}

// Forms made up from a seed: fields and files mixed, of every byte class, empty and long ones and
// ones across a step of 64 KiB, names of odd bytes, in every way of delivery; and the same form cut
// off within a part, or ended by a broken header. Each field and file must arrive as it came.
TEST_F(Forms, GeneratedMultiPartFormsArriveAsTheyCame) {
  constexpr std::string_view kNames[] = {"a",
                                         "",
                                         "a&b=c",
                                         "%41+b",
                                         "\xC3\xA9",
                                         "\xE9\x01",
                                         "[n",
                                         " [n",
                                         "<b>",
                                         "x y",
                                         "\xE2\x80\x8B"
                                         "z"};
  // The lengths around 65536 end the data just short of, on and just past 64 KiB. A length of zero
  // gives an empty field line, or a file without an entry.
  constexpr size_t kLengths[] = {0, 1, 2, 17, 300, 65534, 65535, 65536, 65537, 100'000};
  const Delivery deliveries[] = {{},
                                 {.preloaded = 0, .piece = 4099},
                                 {.preloaded = 3, .piece = 32768, .chunked = true},
                                 {.chunked = true}};
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    std::minstd_rand random(seed);
    // All choices of a round come from one generator, so adding, removing or moving a call changes
    // every later choice for that seed.
    const auto next = [&](size_t count) { return static_cast<size_t>(random() % count); };
    std::string bytes;
    std::vector<size_t> partStarts;
    std::vector<size_t> dataStarts;
    std::vector<std::u16string> fieldLines;  // after each part: the lines of the fields so far
    std::vector<std::string> fileEntries;
    std::vector<std::string> fileData;
    std::vector<size_t> filesBefore;  // of each part, with data
    std::u16string lines;
    const size_t parts = 1 + next(30);
    for (size_t part = 0; part < parts; ++part) {
      const std::string name(kNames[next(std::size(kNames))]);
      const size_t length = next(4) == 0 ? kLengths[next(std::size(kLengths))] : next(40);
      std::string value = GeneratedText(static_cast<int>(next(kByteClasses)), length, seed + part);
      // GeneratedText may overshoot, so this only ever shortens the value. It may cut a character
      // in two, which a field and a file must both survive.
      value.resize(length);
      const bool isFile = next(3) == 0;
      // Counted before the part's own file is added, so filesBefore[n] is the number of files in
      // the parts ahead of part n.
      filesBefore.push_back(fileData.size());
      partStarts.push_back(bytes.size());
      std::string headers = "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"";
      if (isFile) headers += "; filename=\"up" + std::to_string(part) + "\"\r\nContent-Type: a/b";
      bytes += headers + "\r\n\r\n";
      dataStarts.push_back(bytes.size());
      bytes += value + "\r\n";
      if (isFile && !value.empty()) {
        std::u16string entry;
        std::string entryName;
        // An equal sign in the name would end it early within the entry, so a&b=c is listed as
        // a&b%3Dc=[T]. In the line of a field, made below, it stays.
        for (const char c : name) entryName += c == '=' ? "%3D"s : std::string(1, c);
        AppendLine(entry, platform::Utf16(entryName + "=[T] " + std::to_string(value.size()) +
                                          " a/b [up" + std::to_string(part) + "]"));
        fileEntries.push_back(Utf8(entry));
        fileData.push_back(value);
      } else if (!isFile) {
        std::u16string line = platform::Utf16(name + "=" + value);
        brask::RemoveZeroWidthSpaces(line);
        AppendLine(lines, line);
      }
      fieldLines.push_back(lines);
    }
    bytes += kEnd;
    // The form as the first `count` parts give it.
    const auto expected = [&](size_t count) {
      std::u16string text = u"[Form Literal]\r\n";
      if (count > 0) text += fieldLines[count - 1] + u"\r\n";
      // Brackets are replaced in the text of the fields only. The file entries are appended
      // afterwards, so a file part named <b> keeps its brackets.
      brask::ReplaceTagBrackets(text, brask::kSafeLT, brask::kSafeGT);
      // With all parts counted, count would be one past the end of filesBefore, so the total is
      // taken instead.
      const size_t files = count < parts ? filesBefore[count] : fileData.size();
      std::string shown = Utf8(text);
      if (files > 0) shown += "[Form File]\r\n";
      for (size_t i = 0; i < files; ++i) shown += fileEntries[i];
      for (size_t i = 0; i < files; ++i) shown += "{" + fileData[i] + "}";
      return shown;
    };
    const auto shown = testing::Message() << "seed " << seed;
    for (const Delivery& delivery : deliveries) {
      const Form form = Expand(kMultiPart, bytes, delivery);
      EXPECT_TRUE(Shown(form) == expected(parts)) << shown << ", pieces of " << delivery.piece;
      EXPECT_FALSE(form.tooSlow || form.notSaved) << shown;
      EXPECT_EQ(unsent, 0) << shown;
    }
    // Broken within the headers of a part, the form ends there; cut off within its data, it has
    // not come whole.
    const size_t broken = next(parts);
    const size_t headersStart = partStarts[broken];
    std::string withBrokenHeader = bytes;
    // The first seven bytes are --XyZ and its line break, so the insertion becomes the first
    // header line. The other body ends 20 bytes into the part, after Content-Dispo, in the middle
    // of the header's name.
    withBrokenHeader.insert(headersStart + 7, "no header\r\n");
    for (const std::string& body : {withBrokenHeader, bytes.substr(0, headersStart + 20)}) {
      const Form form = Expand(kMultiPart, body, deliveries[1]);
      EXPECT_TRUE(Shown(form) == expected(broken)) << shown << ", broken at part " << broken;
      EXPECT_FALSE(form.tooSlow || form.notSaved) << shown;
    }
    // At most two bytes are left behind the headers. Even for an empty value these are only the
    // CRLF before the next boundary, so the part never closes, and the complete parts before it
    // are refused along with it.
    const Form cut =
        Expand(kMultiPart, bytes.substr(0, dataStarts[broken] + next(3)), deliveries[2]);
    EXPECT_TRUE(cut.tooSlow) << shown << ", cut at part " << broken;
    ExpectRefused(cut);
  }
}

TEST_F(Forms, MultiPartTakesEveryValidShape) {
  const std::string field = Part("name=\"a\"", "1");
  // Up to 70 characters may stand before the boundary on its line: 70 equal signs and XyZ separate
  // parts, while 71 do not. Spaces and a tab may follow it, but a space and a dash make it an
  // ordinary line. substr(7) drops --XyZ with its line break from the field and substr(5) leaves
  // the line break, so that those rows can put a delimiter of their own in front.
  const struct {
    std::u16string_view type;
    std::string body;
  } cases[] = {
      {u"multipart/form-data; Boundary=\"XyZ\"; charset=utf-8", field + kEnd},
      {u"multipart/form-data;boundary=XyZ ;charset=utf-8", field + "--XyZ--"},
      {kMultiPart, "the boundary is XyZ\r\n\r\n-XyZ\r\n" + field + kEnd + field},
      {kMultiPart, "\r\n" + field + kEnd},
      {kMultiPart,
       std::string(100'000, 'x') + "XyZ\r\n" + std::string(71, '=') + "XyZ\r\n" + field + kEnd},
      {kMultiPart, std::string(70, '=') + "XyZ -\r\n" + field + kEnd},
      {kMultiPart, std::string(70, '=') + "XyZ" + std::string(100'000, ' ') + "\r\n" +
                       field.substr(7) + std::string(70, '=') + "XyZ--"},
      {kMultiPart, "==XyZ \r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n==XyZ--"},
      {kMultiPart,
       "--XyZ\r\ncontent-type: a/b\r\nX: name=\"b\"\r\nCONTENT-DISPOSITION:form-data;\r\n"
       "\tx=\"; name=c\";NAME = a ;y\r\nContent-Length: 1\r\n\r\n1\r\n--XyZ--"},
      {kMultiPart, "--XyZ\r\nContent-Disposition: x; name=f; filename=g\r\n\r\n--XyZ \t" +
                       field.substr(5) + kEnd},
      // A broken part ends the form.
      {kMultiPart, field + Part("filename=\"x\"", "2") + field + kEnd},
      {kMultiPart, field + "--XyZ\r\nno header\r\n\r\n2\r\n" + field + kEnd},
      {kMultiPart, field + "--XyZ\r\nContent-Disp"},
      // A header line longer than any that a browser sends, also when it is folded.
      {kMultiPart,
       field + Part("name=\"b\"; x=\"" + std::string(70'000, 'x') + "\"", "2") + field + kEnd},
      {kMultiPart, field +
                       Part("name=\"b\";\r\n x=" + std::string(40'000, 'x') +
                                ";\r\n y=" + std::string(40'000, 'x'),
                            "2") +
                       field + kEnd},
  };
  for (const auto& c : cases) ExpectForm(c.type, c.body, "[Form Literal]\r\na=1\r\n\r\n");
  ExpectForm(kMultiPart, kEnd, "[Form Literal]\r\n");
  // A name of 60,000 bytes is still taken, while the header of more than 70,000 in the table ends
  // the form.
  const std::string longName(60'000, 'n');
  ExpectForm(kMultiPart, Part("name=\"" + longName + "\"", "1") + kEnd,
             "[Form Literal]\r\n" + longName + "=1\r\n\r\n");
}

TEST_F(Forms, FileEntriesShowTheClientsNameAndCannotBeForged) {
  // filename* wins over filename when its charset is UTF-8, and is passed over for another
  // charset. The equal sign in a name becomes %3D, so f=[C:\secret] 1 cannot pass for an entry
  // that points to a path of the client's choice. Line breaks become %0A and %0D, so that nothing
  // the client sends begins a line of its own.
  const struct {
    std::string parameters;
    std::string entry;
  } cases[] = {
      {"filename=\"a;b\"; name=\"f\"", "f=[T] 1  [a;b]"},
      {"name=f; filename=\"a \\\"b\\\".txt\"", "f=[T] 1  [a \"b\".txt]"},
      {"name=\"f\\\"; filename=\"dir\\\"", "f\\=[T] 1  [dir\\]"},
      {"name=f; filename*=UTF-8''%C3%A9+.txt; filename=e.txt", "f=[T] 1  [é+.txt]"},
      {"name=f; filename*=other''%E9; filename=e.txt", "f=[T] 1  [e.txt]"},
      {"name=\"f=[C:\\secret] 1\"; filename=x", "f%3D[C:\\secret] 1=[T] 1  [x]"},
      {"name=\"[a\nb\"; filename=\"c\rd\"\r\nContent-Type: e\nf", "%5Ba%0Ab=[T] 1 e%0Af [c%0Dd]"},
  };
  for (const auto& c : cases) {
    ExpectForm(kMultiPart, Part(c.parameters, "1") + kEnd,
               "[Form Literal]\r\n[Form File]\r\n" + c.entry + "\r\n{1}");
  }
  // The same holds for a field named like the section: its bracket is escaped, and the line break
  // in its value does not start a new line.
  ExpectForm(kMultiPart, Part("name=\"[Form File]\"", "<b>\r\nf=[x]") + kEnd,
             "[Form Literal]\r\n%5BForm File]=◀b▶%0D%0Af=[x]\r\n\r\n");
}

TEST_F(Forms, AFileOverTheLimitIsSavedEmptyUnlessThePageTakesJson) {
  const std::string bytes =
      FilePart("a", "12") + FilePart("b", std::string(500, 'x')) + Part("name=\"c\"", "3") + kEnd;
  // A body exactly as long as the limit still passes.
  maxUploadBytes = static_cast<int64_t>(bytes.size());
  EXPECT_FALSE(Expand(kMultiPart, bytes).tooBig);

  // The limit is for the whole body and not for each file: even the file of 2 bytes is saved
  // empty, though both entries keep the sizes that were sent and the field arrives. The same bytes
  // sent as a URL-encoded form are not limited.
  maxUploadBytes = 400;
  EXPECT_FALSE(Expand(kUrlEncoded, bytes).tooBig);
  ExpectForm(kMultiPart, bytes,
             "[Form Literal]\r\nc=3\r\n\r\n[Form File]\r\n"
             "f=[T] 2 text/plain [a]\r\nf=[T] 500 text/plain [b]\r\n{}{}");
  EXPECT_TRUE(Expand(kMultiPart, bytes).tooBig);

  // For this page the form is refused instead of being passed on with empty files, and the body is
  // still read to its end.
  pageID = u"apiUpload";
  for (const Delivery& delivery : kDeliveries) {
    const Form form = Expand(kMultiPart, bytes, delivery);
    EXPECT_TRUE(form.tooBig && form.jsonAnswer && !form.tooSlow);
    EXPECT_EQ(unsent, 0);
    ExpectRefused(form);
  }
}

TEST_F(Forms, AnUploadIsTooSlowWithoutItsEndOrOutOfTime) {
  // Without the closing --XyZ-- more parts might have followed, so the complete first file is
  // dropped together with the open second one.
  const Form unclosed = Expand(kMultiPart, FilePart("a", "1") + FilePart("b", "0123456789"));
  EXPECT_TRUE(unclosed.tooSlow);
  ExpectRefused(unclosed);

  SetUploadTimeoutMS(0);
  const std::string bytes = FilePart("a", "1") + FilePart("b", "2") + kEnd;
  // The last 20 bytes are still to be fetched when no time remains, and the unsent count shows
  // that they were never asked for.
  const Form late = Expand(kMultiPart, bytes, {.preloaded = bytes.size() - 20});
  EXPECT_TRUE(late.tooSlow);
  EXPECT_EQ(unsent, 20);
  ExpectRefused(late);

  // With nothing to wait for, the time runs out while the parts are decoded: once the first file
  // has been written.
  const test::LogCapture log;
  const Form decodedLate = Expand(kMultiPart, bytes);
  EXPECT_TRUE(decodedLate.tooSlow);
  ExpectRefused(decodedLate);
  EXPECT_THAT(log.Messages(), ElementsAre("WARNING W3017."));
}

TEST_F(Forms, AFileThatCannotBeSavedRefusesTheRequest) {
  // The folder is settled first and then removed, so the file cannot be created. The rest of the
  // body, sent in pieces of 50 bytes, must be read all the same.
  SetUploadTempFilePath(u"main");
  ASSERT_TRUE(platform::RemoveFolderTree(uploads));
  const Form form = Expand(kMultiPart, FilePart("a", std::string(500, 'x')) + kEnd,
                           {.preloaded = 0, .piece = 50});
  EXPECT_TRUE(form.notSaved && !form.tooSlow);
  EXPECT_EQ(unsent, 0);
  ExpectRefused(form);
}

TEST_F(Forms, TheReasonWhyAFileCannotBeSavedCutsTheClientsName) {
  // A folder of a short relative name leaves most of a full name to the client's part.
  const std::u16string folder = platform::Concat(u"up", platform::CurrentProcessId());
  // Has to come before SetUploadTempFilePath, which takes the folder from this setting.
  config.Replace(test::kNetworkInfoFile, R"({Home}\data\uploads)", Utf8(folder));
  SetUploadTempFilePath(u"main");
  ASSERT_TRUE(platform::RemoveFolderTree(folder));
  std::string reason;
  try {
    MakeUploadTempFileName(u"main", std::u16string(300, u'a'));
  } catch (const std::exception& error) {
    reason = error.what();
  }
  // Of the 300 characters exactly 200 may remain, so a run of 201 must not occur. If nothing was
  // thrown, reason is still empty and fails here too.
  EXPECT_THAT(reason, AllOf(StartsWith("Cannot create " + Utf8(folder)),
                            HasSubstr(std::string(200, 'a') + "\u2026[cut]: "),
                            Not(HasSubstr(std::string(201, 'a')))));
}

TEST_F(Forms, FilesStayOnlyWhenKept) {
  Form form = Expand(kMultiPart, FilePart("dropped", "1") + kEnd);
  // The assignment destroys what the first form held, and with it the file of that form. Keep then
  // releases the second file, so it alone is left once the form is emptied.
  form = Expand(kMultiPart, FilePart("kept", "1") + kEnd);
  form.files.Keep();
  form = {};
  EXPECT_THAT(platform::ListFiles(uploads, u"*"), ElementsAre(ResultOf(Utf8, EndsWith("1_kept"))));
}

TEST_F(Forms, TemporaryNamesAreSafeInTheUploadFolder) {
  // Each of the 300 characters takes two UTF-16 units, so a name cut at a fixed length could split
  // a pair.
  const std::u16string smiles = platform::Utf16([] {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "😀";
    return text;
  }());
  // What follows the last slash, backslash or colon is used. Each forbidden character turns into
  // one underscore, eight in a row in the third case, and so does a final dot. A ] before a space
  // is replaced too, since it would look like the end of the path in a [Form File] entry. The
  // digits in front keep NUL from naming a device. A long name is shortened before its extension,
  // so .jpg and .png remain.
  const struct {
    std::u16string clientName;
    std::string ending;
  } cases[] = {
      {u"..\\..\\a/b%d é.txt", "1_b%d é.txt"},
      {u"a.txt:stream", "1_stream"},
      {u"a<>\"|?*\t\0b."s, "1_a________b_"},
      {u"..", "1_._"},
      {u"a[1] 5 b[2].txt", "1_a[1_ 5 b[2].txt"},
      {u"NUL", "1_NUL"},
      {std::u16string(5000, u'a') + u".jpg", "aaa.jpg"},
      {u"b." + std::u16string(5000, u'b'), "bbb"},
      {smiles + u".png", "😀.png"},
      {u"c" + smiles, "😀"},
  };
  // The digits are a stamp of 17, the process id and a counter, which has one digit here. With a
  // process id of 1234, the first other character is at index 17 + 4 + 1 = 22.
  const size_t stampAndProcess = 17 + std::to_string(platform::CurrentProcessId()).size();
  for (const auto& c : cases) {
    const std::u16string name = MakeUploadTempFileName(u"main", c.clientName);
    EXPECT_THAT(Utf8(name), EndsWith(c.ending));
    EXPECT_EQ(platform::FolderOf(name), uploads + u"\\");
    EXPECT_EQ(platform::FileNameOf(name).find_first_not_of(u"0123456789"), stampAndProcess + 1);
    // The bound is for the full path, so a client's name of 5000 characters has to shrink to what
    // the folder and the digits leave over.
    EXPECT_LE(name.size(), 259);
    // The call has already created the file, and that is what reserves the name.
    EXPECT_TRUE(platform::FileExists(name));
  }
}

TEST_F(Forms, RacingUploadsOfOneNameGetAFileEach) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int n = 0; n < 50; ++n) MakeUploadTempFileName(u"main", u"same.txt");
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads with 50 calls each must leave 200 files; two calls that settled on one name would
  // share a file and lower the count.
  EXPECT_EQ(platform::ListFiles(uploads, u"*").size(), 200);
}

TEST_F(Forms, AnUnusableUploadFolderGivesWayToTheTemporaryOne) {
  // A plain file of this name keeps the folder from being created.
  config.WriteData(u"uploads", "a file in the folder's place");
  const test::TempFolder temp;
  // Declared after temp and so destroyed before it, which restores TEMP while the folder still
  // exists.
  const test::ScopedEnvironment tempSetting(u"TEMP", temp.Path());
  EXPECT_EQ(platform::FolderOf(MakeUploadTempFileName(u"main", u"a")), temp.Path());
  // Falling back raises no error for the caller, so the trouble with the configured folder has to
  // be asked for here.
  EXPECT_THAT(Utf8(GetUploadFolderErrors()),
              AllOf(StartsWith("Runner reports error with file upload path: "),
                    EndsWith(" stop/restart the web server,and try again.")));
}

}  // namespace
}  // namespace vlrun
