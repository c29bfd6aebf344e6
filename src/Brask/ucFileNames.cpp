#include <cstdint>

#include "Brask/ucFile.h"
#include "Brask/ucString.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace brask {
namespace {

using platform::Concat;
using platform::Format;

std::u16string InsertPlaceholder(std::u16string_view name) {
  if (name.empty()) name = u"tmp";
  const std::u16string_view ext = platform::ExtensionOf(name);
  const std::u16string_view stem = platform::WithoutExtension(name);
  const size_t underscore = stem.rfind(u'_');
  const size_t at = underscore == std::u16string_view::npos ? stem.size() : underscore + 1;
  return Concat(stem.substr(0, at), u"%d", stem.substr(at), ext.empty() ? u".tmp" : ext);
}

// Doubles past the numbers in use, then halves back to the end of their run.
int64_t FindFreeNumber(std::u16string_view format) {
  const auto exists = [&](int64_t number) { return platform::FileExists(Format(format, number)); };
  int64_t n = 1;
  for (;;) {
    int64_t step = 0;
    for (; exists(n); n *= 2) step = n;
    step /= 2;
    n -= step;
    while (step > 1) {
      step /= 2;
      n += exists(n) ? step : -step;
    }
    if (!exists(n)) return n;
    if (!exists(n + step)) return n + step;
  }
}

}  // namespace

std::u16string GetWindowsTempPath() { return platform::SystemTempFolder(); }

std::u16string GetTempFolder() {
  for (const std::u16string_view variable : {u"TEMP", u"TMP"}) {
    const std::u16string folder = platform::EnvironmentValue(variable);
    if (!folder.empty()) return platform::WithTrailingDelimiter(folder);
  }
  return GetWindowsTempPath();
}

bool IsAbsolutePath(std::u16string_view name) {
  if (name.empty()) return false;
  const char16_t first = platform::LowerAscii(name[0]);
  const bool hasDrive = first >= u'a' && first <= u'z' && name.substr(1).starts_with(u':');
  return hasDrive || platform::IsPathDelimiter(first);
}

std::u16string MakeNumberedFileTemplate(std::u16string_view nameTemplate) {
  const bool isFormat = nameTemplate.find(u'%') != std::u16string_view::npos;
  std::u16string format = isFormat ? std::u16string(nameTemplate) : InsertPlaceholder(nameTemplate);
  if (!IsAbsolutePath(format)) format.insert(0, ReplaceAllCI(GetTempFolder(), u"%", u"%%"));
  return format;
}

std::u16string UniqueNumberedFileName(std::u16string_view nameTemplate) {
  const std::u16string format = MakeNumberedFileTemplate(nameTemplate);
  // The search would never end on a name that does not change with the number.
  if (Format(format, 1) == Format(format, 2)) {
    throw platform::EConvertError(Concat(u"No place for a number in the file name ", format));
  }
  return Format(format, FindFreeNumber(format));
}

}  // namespace brask
