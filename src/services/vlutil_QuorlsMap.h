// Reads the framework's keyed configuration. Safe on any thread. Each call reads the files anew, so
// callers keep what they need for every request.
//
// A missing file, node or attribute gives the default and an error text. A key that cannot be
// resolved at all, or an invalid path, raises EQuorlException.
#pragma once

#include <string>
#include <string_view>

#include "services/Result.h"

namespace quorl {
class TQuorlKey;
class TQuorlsMap;
class TQuorlXmlDoc;
}  // namespace quorl

namespace services {

inline constexpr std::u16string_view kConfigBranch = u"NimbrelTools\\Velmor\\cv004";
inline constexpr std::u16string_view kKeyGroup = u"Velmor";

// Where links and schema addresses point; nothing is ever fetched from there.
inline constexpr std::u16string_view kFrameworkSite = u"https://velmor.example";

// A key of that group, and the root element that its file must have.
struct KeyedFile {
  std::u16string_view key;
  std::u16string_view root;
};

inline constexpr KeyedFile kNetworkInfo{u"NetworkInfo", u"VelmorNetworkInfo"};
inline constexpr KeyedFile kCentralInfo{u"CentralInfo", u"CentralInfo"};
inline constexpr KeyedFile kSystemMessages{u"SystemMessages", u"SystemMessages"};

// The attribute that holds most settings.
inline constexpr std::u16string_view kValueAttr = u"value";

TextResult ReadKeyedValue(const KeyedFile& file, std::u16string_view xPath,
                          std::u16string_view attrName, std::u16string_view defaultValue);

// The folder of a key; empty, with the reason, when there is none. Does not raise.
TextResult ReadKeyedFolder(std::u16string_view keyName);

// With `clearErrorOnDefault` a missing optional setting is no error.
TextResult ReadNetworkInfoValue(std::u16string_view xPath, std::u16string_view attrName,
                                std::u16string_view defaultValue, bool clearErrorOnDefault = false);
TextResult ReadCentralInfoValue(std::u16string_view xPath, std::u16string_view attrName,
                                std::u16string_view defaultValue);

// In lower case, and never empty. Logs its error text.
std::u16string GetDefaultAppID();

// The file that a key resolves to, without loading it. Does not raise.
TextResult GetKeyedFileName(std::u16string_view branch, std::u16string_view keyGroup,
                            std::u16string_view keyName);

struct ActivatedKey {
  quorl::TQuorlKey* key = nullptr;  // the map owns it
  std::u16string fileName;
  bool loaded = false;  // whether its document could be loaded
};

// Activates CentralInfo on a map of kConfigBranch, and loads its document. A null map gives no key.
ActivatedKey ActivateCentralInfo(quorl::TQuorlsMap* map);

// The loaded document, which the map owns. Null, with the map's KeyLastError, when it does not
// load.
quorl::TQuorlXmlDoc* ActivateKeyedDoc(quorl::TQuorlsMap& map, const KeyedFile& file);

// A request may write an AppID with a "-" before it; the configuration never does.
constexpr std::u16string_view WithoutLeadingDash(std::u16string_view appID) {
  return appID.substr(appID.starts_with(u'-') ? 1 : 0);
}

// The framework's folder for temporary files, with its delimiter. The first call finds and creates
// it. The text lives until FinalizeServices.
const std::u16string& GetVLTemp();

void FinalizeVLTemp();

// The file that ties a session to the process that serves it.
std::u16string Go2PIDFileName(std::u16string_view folder, std::u16string_view session,
                              std::u16string_view appID);

}  // namespace services
