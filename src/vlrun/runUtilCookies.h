// The session cookie. Its name matches in any letter case, but only as a whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vlrun {

// The name of an application's session cookie; empty when it has none. The AppID is the client's
// text and may name no application.
using SessionCookieNameFunc = std::function<std::u16string(std::u16string_view appID)>;

// The digits that the value of the application's session cookie begins with.
std::u16string GetSessionCookieValue(std::u16string_view appID, std::u16string_view cookieHeader,
                                     const SessionCookieNameFunc& cookieNameOf);

// The [Extra Headers] text with the cookie SESSION renamed "INVALIDS·ESSION", so that the
// application does not see a cookie that names no session. An empty name changes nothing.
std::u16string RenameInvalidSessionCookie(std::u16string_view extraHeaders,
                                          std::u16string_view cookieName);

}  // namespace vlrun
