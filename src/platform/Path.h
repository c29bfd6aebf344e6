// File names as text; nothing here looks at the disk. "\" and "/" both delimit on either system,
// and "\" is the one that is added.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

// An empty name stays empty.
std::u16string WithTrailingDelimiter(std::u16string_view folder);
std::u16string_view WithoutTrailingDelimiter(std::u16string_view folder);

// For "C:\a\b.tar.gz": "C:\a\", "b.tar.gz", ".gz" and "C:\a\b.tar". The folder ends at the last
// delimiter or ":".
std::u16string_view FolderOf(std::u16string_view path);
std::u16string_view FileNameOf(std::u16string_view path);
std::u16string_view ExtensionOf(std::u16string_view path);
std::u16string_view WithoutExtension(std::u16string_view path);

}  // namespace platform
