#include "common/Program.h"

#include <algorithm>
#include <cstdio>

#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Programs.h"
#include "platform/Text.h"

namespace standin {
namespace {

using platform::Append;
using platform::Concat;

constexpr std::u16string_view kDashes = u"--";
constexpr Option kHelp{u"help", u"", u"show this text"};

struct EUsageError : platform::Exception {
  using Exception::Exception;
};

std::u16string_view gProgramName;

void Print(std::FILE* stream, std::u16string_view text) {
  const std::string bytes = platform::Utf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

std::u16string HelpText(const Program& program, const std::vector<Option>& options) {
  constexpr size_t kHelpColumn = 22;
  std::u16string text = Concat(u"Usage: ", program.name, u" [options]\n", program.summary, u"\n\n");
  for (const Option& option : options) {
    std::u16string form = Concat(u"  ", kDashes, option.name, u' ', option.valueName, u' ');
    form.resize(std::max(form.size(), kHelpColumn), u' ');
    Append(text, form, option.help);
    if (!option.defaultValue.empty()) Append(text, u" (default: ", option.defaultValue, u')');
    text += u'\n';
  }
  return text;
}

}  // namespace

Arguments::Arguments(const std::vector<Option>& options, const std::vector<std::u16string>& words) {
  for (const Option& option : options) {
    if (!option.defaultValue.empty()) fValues.emplace(option.name, option.defaultValue);
  }
  for (auto word = words.begin(); word != words.end(); ++word) {
    const size_t equals = word->find(u'=');
    const std::u16string given = word->substr(0, equals);
    const auto option = std::find_if(options.begin(), options.end(), [&](const Option& known) {
      return given == Concat(kDashes, known.name);
    });
    if (option == options.end()) throw EUsageError(Concat(u"unknown option ", given));

    std::u16string& value = fValues[std::u16string(option->name)];
    if (option->valueName.empty()) {
      if (equals != std::u16string::npos) throw EUsageError(Concat(given, u" takes no value"));
    } else if (equals != std::u16string::npos) {
      value = word->substr(equals + 1);
    } else if (++word != words.end()) {
      value = *word;
    } else {
      throw EUsageError(Concat(given, u" needs a value"));
    }
  }
}

bool Arguments::Has(std::u16string_view name) const { return fValues.contains(name); }

std::u16string Arguments::Text(std::u16string_view name) const {
  const auto found = fValues.find(name);
  return found == fValues.end() ? std::u16string() : found->second;
}

int Arguments::Number(std::u16string_view name, int lowest, int highest) const {
  const auto number = platform::ParseInt(Text(name));
  if (!number || *number < lowest || *number > highest) {
    throw EUsageError(Concat(kDashes, name, u" needs a number from ", lowest, u" to ", highest));
  }
  return *number;
}

int Main(const Program& program, int argc, char** argv,
         const std::function<int(const Arguments&)>& run) {
  gProgramName = program.name;
  try {
    std::vector<Option> options = program.options;
    options.push_back(kHelp);
    const Arguments arguments(options, platform::ProgramArguments(argc, argv));
    if (!arguments.Has(kHelp.name)) return run(arguments);
    Print(stdout, HelpText(program, options));
    return 0;
  } catch (const EUsageError& error) {
    Complain(Concat(platform::MessageOf(error), u"; try --help"));
    return kExitUsage;
  } catch (const std::exception& error) {
    Complain(platform::MessageOf(error));
    return kExitFailure;
  }
}

void Say(std::u16string_view text) { Print(stdout, Concat(gProgramName, u": ", text, u'\n')); }

void Complain(std::u16string_view text) { Print(stderr, Concat(gProgramName, u": ", text, u'\n')); }

}  // namespace standin
