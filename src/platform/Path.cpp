#include "platform/Path.h"

#include "platform/Format.h"

namespace platform {

std::u16string WithTrailingDelimiter(std::u16string_view folder) {
  if (folder.empty() || IsPathDelimiter(folder.back())) return std::u16string(folder);
  return Concat(folder, u'\\');
}

std::u16string_view WithoutTrailingDelimiter(std::u16string_view folder) {
  if (!folder.empty() && IsPathDelimiter(folder.back())) folder.remove_suffix(1);
  return folder;
}

std::u16string_view FolderOf(std::u16string_view path) {
  const size_t last = path.find_last_of(u"\\/:");
  return path.substr(0, last == path.npos ? 0 : last + 1);
}

std::u16string_view FileNameOf(std::u16string_view path) {
  return path.substr(FolderOf(path).size());
}

std::u16string_view ExtensionOf(std::u16string_view path) {
  const std::u16string_view name = FileNameOf(path);
  const size_t dot = name.rfind(u'.');
  return name.substr(dot == name.npos ? name.size() : dot);
}

std::u16string_view WithoutExtension(std::u16string_view path) {
  return path.substr(0, path.size() - ExtensionOf(path).size());
}

}  // namespace platform
