// The lines of the request-variable text.
//
// Whatever a client sends, it cannot start a line or a section of its own: in each line made here
// CR is written "%0D" and LF "%0A", and a "[" that would begin the line, after any blanks, "%5B".
// An argument never views the text that it is appended to.
#pragma once

#include <string>
#include <string_view>

namespace vlrun {

// Appends `line` under the rules above, and CR LF.
void AppendLine(std::u16string& text, std::u16string_view line);

// The same for a line that comes in pieces, which begins at `lineStart` in `text`: each piece is
// appended, and then the line is ended.
void AppendToLine(std::u16string& text, std::u16string_view piece);
void EndLine(std::u16string& text, size_t lineStart);

// The length that AppendToLine and EndLine give lines, counted without making them: so that a large
// text can be given room for all of its lines at once.
class LineLength {
 public:
  void Add(std::u16string_view piece);
  void Add(std::string_view ascii);
  void End();
  size_t Total() const { return fTotal; }

 private:
  template <typename Char>
  void AddUnits(std::basic_string_view<Char> piece);

  size_t fTotal = 0;
  bool fOnlyBlanks = true;  // so far in the line, which a "[" may then begin
};

// `text` as it stands and CR LF; nothing for an empty text.
std::u16string AddLineIfNotEmpty(std::u16string_view text);

// "AGENT" gives "Agent"; a word of up to three characters is all upper case.
std::u16string HeaderWord(std::u16string_view word);

// "HTTP_USER_AGENT" gives "User Agent", and "SERVER_PORT_SECURE" gives "Server Port_secure".
std::u16string CgiNameToHeaderName(std::u16string_view cgiName);

// The key of `cgiName`, "=", the value and CR LF.
std::u16string HeaderLine(std::u16string_view cgiName, std::u16string_view value);

// The same, but no line at all for an empty value.
std::u16string HeaderLineIfValue(std::u16string_view cgiName, std::u16string_view value);
void AppendHeaderLineIfValue(std::u16string& text, std::u16string_view cgiName,
                             std::u16string_view value);

// HeaderLineIfValue of a line "name:value", or of "name=value" when it has no ":".
std::u16string RawHeaderLine(std::u16string_view rawLine);

// The [Extra Headers] section for the server variable ALL_HTTP: the request headers that no other
// section shows. Empty when there are none.
std::u16string ExtraHeadersText(std::u16string_view allHttp);

}  // namespace vlrun
