#include "support/ExampleConfig.h"

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace test {

using platform::Concat;
using platform::Utf16;

namespace {

constexpr std::u16string_view kConfigFolder = u"config\\";
constexpr std::u16string_view kDataFolder = u"data\\";

}  // namespace

ExampleConfig::ExampleConfig(std::u16string_view runnerFile) : fRoot(u"QuorlsMap", Path()) {
  CopyFolder(u"");
  platform::CreateFolders(DataPath());

  const std::string home = platform::Utf8(platform::WithoutTrailingDelimiter(fFolder.Path()));
  for (const auto file : {kKeyboxFile, kNetworkInfoFile, kCentralInfoFile, kSystemMessagesFile}) {
    Replace(file, R"(C:\Velmor)", home);
  }
  Replace(kNetworkInfoFile, R"({Home}\bin\vlrunner.dll)", platform::Utf8(runnerFile));
}

std::u16string ExampleConfig::Path(std::u16string_view relative) const {
  return fFolder.Path(Concat(kConfigFolder, relative));
}

std::u16string ExampleConfig::DataPath(std::u16string_view relative) const {
  return fFolder.Path(Concat(kDataFolder, relative));
}

void ExampleConfig::Replace(std::u16string_view file, std::string_view text,
                            std::string_view by) const {
  std::string bytes = ReadBytes(Path(file));
  const size_t at = bytes.find(text);
  if (at == std::string::npos) throw platform::Exception(Concat(file, u" lacks ", Utf16(text)));
  Write(file, bytes.replace(at, text.size(), by));
}

std::u16string ExampleConfig::Write(std::u16string_view file, std::string_view bytes) const {
  return fFolder.Write(Concat(kConfigFolder, file), bytes);
}

std::u16string ExampleConfig::WriteData(std::u16string_view file, std::string_view bytes) const {
  return fFolder.Write(Concat(kDataFolder, file), bytes);
}

void ExampleConfig::CopyFolder(const std::u16string& relative) const {
  const std::u16string source = Concat(Utf16(VELMOR_EXAMPLE_CONFIG), u"/", relative);
  for (const auto& name : platform::ListFiles(source, u"*")) {
    Write(relative + name, ReadBytes(source + name));
  }
  for (const auto& name : platform::ListFolders(source)) CopyFolder(Concat(relative, name, u"\\"));
}

}  // namespace test
