#include "platform/Text.h"

#include <windows.h>

#include <climits>

#include "platform/Error.h"

namespace platform {
namespace {

// Long texts go to Windows in place, without a copy.
wchar_t* AsWide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

int Count(size_t size) {
  if (size > INT_MAX) throw ERangeError(u"The text is too long for the system");
  return static_cast<int>(size);
}

}  // namespace

// Every ANSI code page begins with ASCII, and none has a character of more units than bytes.
std::u16string AnsiToUtf16(std::string_view ansi) {
  if (IsAscii(ansi)) return Utf16(ansi);
  const int count = Count(ansi.size());
  std::u16string text(ansi.size(), u'\0');
  const int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, AsWide(text.data()), count);
  if (size == 0) throw EOSError(GetLastError());
  text.resize(size);
  return text;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  if (IsAscii(text) || GetACP() == CP_UTF8) return Utf8(text);
  const auto convert = [text](std::string& ansi) {
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, AsWide(text.data()), Count(text.size()),
                            ansi.data(), Count(ansi.size()), "?", nullptr);
    if (size == 0) throw EOSError(GetLastError());
    ansi.resize(size);
  };
  std::string ansi;
  convert(ansi);  // without room, this only measures
  convert(ansi);
  return ansi;
}

const CodePage& AnsiCodePage() {
  static const CodePage codePage = [] {
    CodePage page;
    CPINFO info{};
    if (GetACP() == CP_UTF8) {
      page.kind = CodePage::Kind::Utf8;
    } else if (GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1) {
      page.kind = CodePage::Kind::DoubleByte;
      for (size_t byte = 0; byte < page.leadBytes.size(); ++byte) {
        page.leadBytes[byte] = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(byte)) != 0;
      }
    }
    return page;
  }();
  return codePage;
}

bool IsLetterOrDigit(char16_t c) {
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE1, AsWide(&c), 1, &type) && (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

int CompareTextForLocale(std::u16string_view a, std::u16string_view b) {
  const auto units = [](std::u16string_view text) {
    return text.empty() ? L"" : AsWide(text.data());
  };
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, units(a), Count(a.size()), units(b),
                        Count(b.size())) -
         CSTR_EQUAL;
}

}  // namespace platform
