// What the stand-in programs share: their options, --help, and their one-line messages.
//
//   int main(int argc, char** argv) {
//     const standin::Program program{u"vlhost", u"Serves the runner over HTTP.",
//                                    {{u"port", u"N", u"the port to listen on", u"8080"}}};
//     return standin::Main(program, argc, argv, [](const standin::Arguments& arguments) {
//       standin::Say(Concat(u"listening on ", arguments.Number(u"port", 0, 65535)));
//       return 0;
//     });
//   }
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Given as "--name value" or "--name=value"; a switch as "--name".
struct Option {
  std::u16string_view name;
  std::u16string_view valueName;  // empty for a switch
  std::u16string_view help;
  std::u16string_view defaultValue;
};

struct Program {
  std::u16string_view name;
  std::u16string_view summary;
  std::vector<Option> options;
};

// The values of a program's options. What it raises, Main reports as wrong usage.
class Arguments {
 public:
  // Raises for an unknown option and for a missing value.
  Arguments(const std::vector<Option>& options, const std::vector<std::u16string>& words);

  // Whether the option was given or has a default.
  bool Has(std::u16string_view name) const;
  // Empty when it has no value.
  std::u16string Text(std::u16string_view name) const;
  // Raises unless the value is a number in the range.
  int Number(std::u16string_view name, int lowest, int highest) const;

 private:
  std::map<std::u16string, std::u16string, std::less<>> fValues;
};

// Answers --help, or calls `run` and returns its exit code. An exception becomes one line on the
// error output, and kExitUsage or kExitFailure.
int Main(const Program& program, int argc, char** argv,
         const std::function<int(const Arguments&)>& run);

// Write "<program>: <text>" as one line, at once: Say to the standard output, Complain to the error
// output. Safe on any thread.
void Say(std::u16string_view text);
void Complain(std::u16string_view text);

}  // namespace standin
