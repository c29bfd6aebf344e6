#include "vlrun/vlxpURL.h"

#include <algorithm>
#include <optional>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMap.h"
#include "vlrun/runUtil.h"
#include "vlrun/vlRunnerApps.h"

namespace vlrun {
namespace {

using brask::Split;
using brask::SplitString;
using Text = std::u16string_view;

// What a query string says itself.
struct QueryParts {
  std::optional<Text> appID;  // nothing for the default one
  Text pageID;
  Text session;  // may still have its "." and digits
  Text command;
};

// Digits, and perhaps "." and more digits. Either run may be empty.
bool IsSessionNumber(Text text) {
  const Split halves = SplitString(text, u".");
  return std::ranges::all_of(halves.left, platform::IsAsciiDigit<char16_t>) &&
         std::ranges::all_of(halves.right, platform::IsAsciiDigit<char16_t>);
}

bool NamesSession(Text text) { return !text.empty() && IsSessionNumber(text); }

std::optional<Text> DefaultIfEmpty(Text appID) {
  return appID.empty() ? std::nullopt : std::optional(appID);
}

std::optional<QueryParts> FourParts(Text query, Text delimiter) {
  const auto [a, b, c, d, found] = brask::SplitString4(query, delimiter);
  if (!found || !IsSessionNumber(c)) return std::nullopt;
  return QueryParts{DefaultIfEmpty(a), b, c, d};
}

std::optional<QueryParts> ThreeParts(Text query, Text delimiter) {
  const auto [a, b, c, found] = brask::SplitString3(query, delimiter);
  if (!found) return std::nullopt;
  if (NamesSession(c)) return QueryParts{DefaultIfEmpty(a), b, c};
  if (NamesSession(b)) return QueryParts{std::nullopt, a, b, c};
  return QueryParts{a, b};
}

std::optional<QueryParts> TwoParts(Text query, Text delimiter) {
  const auto [a, b, found] = SplitString(query, delimiter);
  if (!found) return std::nullopt;
  if (NamesSession(b)) return QueryParts{std::nullopt, a, b};
  return QueryParts{b.empty() ? a : DefaultIfEmpty(a), b};
}

Text NormaliseAppID(Text appID) {
  return SplitString(services::WithoutLeadingDash(appID), u".").left;
}

Route RouteOf(const QueryParts& parts) {
  return {parts.appID ? std::u16string(*parts.appID) : services::GetDefaultAppID(),
          std::u16string(parts.pageID), std::u16string(SplitString(parts.session, u".").left),
          std::u16string(parts.command)};
}

Route SplitQuery(Text query) {
  for (const auto form : {FourParts, ThreeParts, TwoParts}) {
    for (const Text delimiter : {u":", u"/"}) {
      if (const std::optional<QueryParts> parts = form(query, delimiter)) {
        Route route = RouteOf(*parts);
        route.appID = NormaliseAppID(route.appID);
        return route;
      }
    }
  }
  return RouteOf(IsSessionNumber(query) ? QueryParts{.session = query}
                                        : QueryParts{.appID = query});
}

Route CheckCookieSession(Route route, Text cookieHeader,
                         const SessionCookieNameFunc& cookieNameOf) {
  if (route.appID.empty() || route.appID == kRunnerAppID) {
    route.cookieValid = false;
  } else if (std::u16string session =
                 GetSessionCookieValue(route.appID, cookieHeader, cookieNameOf);
             !session.empty()) {
    route.cookieValid =
        platform::FileExists(platform::Concat(SessionFolderCached(), session, u".var"));
    if (!route.cookieValid) brask::LogNote(u"VAR not found to match session cookie");
    route.session = std::move(session);
  }
  if (!route.cookieValid) route.session.clear();
  return route;
}

}  // namespace

Route ParseQueryString(std::u16string_view query, std::u16string_view cookieHeader,
                       const SessionCookieNameFunc& cookieNameOf) {
  return CheckCookieSession(SplitQuery(query), cookieHeader, cookieNameOf);
}

}  // namespace vlrun
