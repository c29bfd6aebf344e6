// Checks, compacts and escapes JSON text. Safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The JSON text `utf8` on one line, without the white space between its tokens; the order of
// members and the texts of numbers stay. Any depth of nesting is fine. Raises EConvertError when
// the text is not JSON, escapes half a surrogate pair, or has a number beyond 1e4932.
std::string CompactJson(std::string_view utf8);

// Checks JSON text that comes in pieces of UTF-16, each of whole characters, as CompactJson checks
// its UTF-8, and holds none of it but the first few thousand digits of a number and one bit for
// each array or object that is open. One thread at a time.
class JsonChecker {
 public:
  void Add(std::u16string_view piece);
  // Whether all that was added is one JSON value and nothing but white space around it.
  bool IsJson();
  // Raises EConvertError, as CompactJson does, when it is not.
  void Finish();

 private:
  enum class State;
  bool Take(char16_t c);
  bool TakeValue(char16_t c);
  bool TakeAfterValue(char16_t c);
  bool TakeInString(char16_t c);
  bool TakeNumber(char16_t c);
  bool EndNumber();
  bool EndValue();

  State fState{};
  std::vector<bool> fOpen;       // of the arrays and objects around: whether each is an object
  std::u16string_view fLiteral;  // the rest of true, false or null
  char32_t fCode = 0;            // of an escape of a code unit
  int fHexDigits = 0;            // of it still to come
  bool fHighSurrogate = false;   // the escape before was one, which this one must end
  // A number, as the significant digits of 0.ddd and a power of ten, which is all that tells
  // whether it is beyond the widest floating-point type.
  std::string fDigits;
  bool fDropped = false;  // a digit that is not zero did not fit
  int64_t fPower = 0;
  int64_t fExponent = 0;
  bool fNegativeExponent = false;
};

// Leaves out the white space between the tokens of JSON text that comes in pieces, as CompactJson
// does. One thread at a time.
class JsonCompacter {
 public:
  // Appends what stays of `piece` to `kept`.
  void Add(std::u16string_view piece, std::u16string& kept);

 private:
  bool fInString = false;
  bool fEscaped = false;
};

// `text` as it must stand between the quotes of a JSON string.
std::u16string EscapeJson(std::u16string_view text);

}  // namespace platform
