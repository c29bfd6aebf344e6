// Finds the application, page, session and command that a query string names.
#pragma once

#include <string>
#include <string_view>

#include "vlrun/runUtilCookies.h"

namespace vlrun {

struct Route {
  std::u16string appID;  // not checked against the list of applications
  std::u16string pageID;
  std::u16string session;  // digits, or empty
  std::u16string command;
  // False when the session cookie names no session, and for the AppID "r" or an empty one.
  bool cookieValid = true;

  bool operator==(const Route&) const = default;
};

// Splits a decoded query string such as "app:page:123:cmd" or "page/123". The default AppID is read
// only when the query leaves the AppID out. A session cookie overrides the query's session: with
// its own number when that session's file exists, otherwise with none. Safe on any thread.
Route ParseQueryString(std::u16string_view query, std::u16string_view cookieHeader,
                       const SessionCookieNameFunc& cookieNameOf);

}  // namespace vlrun
