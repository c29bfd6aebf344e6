/*
 * Finds a session cookie by name, either to read the digits that its value begins with or to
 * rename it in header text. Both ways share one search, which takes a name only at the start of a
 * cookie and directly before "=". No state is kept between calls.
 */
#include "vlrun/runUtilCookies.h"

#include <algorithm>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucPos.h"
#include "Brask/ucString.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "vlrun/runUtilText.h"

namespace vlrun {
namespace {

constexpr size_t kNone = std::u16string_view::npos;

// Where the first cookie of that name begins in a cookie header. A server that is sent several
// Cookie headers may join them with commas.
size_t FindCookie(std::u16string_view header, std::u16string_view name) {
  for (size_t at = 0; (at = header.find_first_not_of(u";, \t", at)) != kNone;
       at = header.find_first_of(u";,", at)) {
    // The name is compared first: a match means that enough text remains, so the second substr
    // cannot start past the end and throw.
    if (brask::SameText(header.substr(at, name.size()), name) &&
        header.substr(at + name.size()).starts_with(u'=')) {
      return at;
    }
  }
  return kNone;
}

}  // namespace

std::u16string GetSessionCookieValue(std::u16string_view appID, std::u16string_view cookieHeader,
                                     const SessionCookieNameFunc& cookieNameOf) {
  if (!cookieNameOf) {
    brask::LogProgrammerError(u"GetSessionCookieValue: nil func");
    return {};
  }
  if (cookieHeader.empty()) return {};
  const std::u16string name = cookieNameOf(appID);
  const size_t at = name.empty() ? kNone : FindCookie(cookieHeader, name);
  if (at == kNone) return {};
  // In "a=1; SID=42x" the name SID is at 5, so the value begins at 5 + 3 + 1 = 9 and gives "42".
  const std::u16string_view value = cookieHeader.substr(at + name.size() + 1);
  return {value.begin(), std::ranges::find_if_not(value, platform::IsAsciiDigit<char16_t>)};
}

std::u16string RenameInvalidSessionCookie(std::u16string_view extraHeaders,
                                          std::u16string_view cookieName) {
  // cookieName.front() below needs at least one character.
  if (cookieName.empty()) return std::u16string(extraHeaders);
  std::u16string text;
  ForEachPiece(extraHeaders, platform::kCrLf, [&](std::u16string_view line) {
    if (line.empty()) return;
    std::u16string_view cookies = brask::SplitString(line, u"=").right;
    text += line.substr(0, line.size() - cookies.size());
    for (size_t at = 0; (at = FindCookie(cookies, cookieName)) != kNone;) {
      platform::Append(text, cookies.substr(0, at), u"INVALID", cookieName.front(), u'·',
                       cookieName.substr(1));
      // The search goes on at the "=" after the name, so a repeated cookie is renamed too and each
      // round shortens the text.
      cookies.remove_prefix(at + cookieName.size());
    }
    platform::Append(text, cookies, platform::kCrLf);
  });
  return text;
}

}  // namespace vlrun
