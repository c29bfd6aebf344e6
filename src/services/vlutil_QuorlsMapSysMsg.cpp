#include "services/vlutil_QuorlsMapSysMsg.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucPos.h"
#include "QuorlsMap/QuorlsMap.h"
#include "QuorlsMap/QuorlsMapReads.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMap.h"

namespace services {

using platform::Concat;

namespace {

constexpr std::u16string_view kDefaultContentType = u"text/html";
constexpr std::u16string_view kSituations = u"Situations";
constexpr std::u16string_view kAllSituations = u"AllSituationsDefault";
constexpr std::u16string_view kAppIDAttr = u"appID";

struct TMsgContentTypeRec {
  std::u16string AppID;
  std::u16string value;
};

struct TMsgContentTypeOverrideRec {
  std::u16string pageIDMatch;
  std::u16string vlmsgSuffix;
  std::u16string contentType;
};

struct Settings {
  bool loaded = false;
  std::u16string defaultContentType{kDefaultContentType};
  std::vector<TMsgContentTypeRec> contentTypes;
  std::vector<TMsgContentTypeOverrideRec> overrides;
};

// The situation, the AppID as the file writes it in lower case (empty when the file has no entry of
// its own for it), and the override's index.
using FileKey = std::tuple<TvlSituationAbbrev, std::u16string, int32_t>;

struct SystemMessages {
  std::recursive_mutex lock;  // guards the rest
  Settings settings;
  std::optional<std::set<std::u16string>> owners;  // of entries in the file, in lower case
  std::map<FileKey, std::u16string> files;
  std::map<TvlSituationAbbrev, std::u16string> texts;
};

SystemMessages& State() {
  static SystemMessages state;
  return state;
}

std::u16string ContentTypeOf(const xml::TWideXmlNode& node, std::u16string_view attribute) {
  return node.ReadAttributeString(attribute, kDefaultContentType);
}

Settings ReadSettings() {
  auto map = quorl::TQuorlsMap::CreateForBranch(kConfigBranch);
  const quorl::TQuorlXmlDoc* doc = ActivateKeyedDoc(map, kSystemMessages);
  if (doc == nullptr) return {};

  Settings settings{.loaded = true};
  for (const xml::TWideXmlNode* node : doc->Root()->FindNodes("MsgContentType")) {
    TMsgContentTypeRec entry{node->AttributeByName(kAppIDAttr), ContentTypeOf(*node, kValueAttr)};
    if (entry.AppID.empty()) {
      settings.defaultContentType = entry.value;
    } else {
      settings.contentTypes.push_back(std::move(entry));
    }
  }
  for (const xml::TWideXmlNode* node : doc->Root()->FindNodes("Override")) {
    settings.overrides.push_back({node->AttributeByName("pageIDMatch"),
                                  node->AttributeByName("vlmsgSuffix"),
                                  ContentTypeOf(*node, u"contentType")});
  }
  return settings;
}

void LogReadError(std::u16string_view situation, const TextResult& read) {
  if (!read.errorText.empty()) brask::RollAndLogWarning(Concat(situation, u"·", read.errorText));
}

// The ways in which the file writes an AppID. A path compares letter case and the cache does not,
// so with the request's own spelling one visitor could choose the page for all who follow.
std::set<std::u16string> SpellingsOf(const quorl::TQuorlXmlDoc& doc, std::u16string_view appID,
                                     std::u16string_view entryName) {
  if (appID.empty()) return {};
  std::set<std::u16string> spellings;
  for (const xml::TWideXmlNode* node : doc.Root()->FindNodes(entryName)) {
    std::u16string owner = node->AttributeByName(kAppIDAttr);
    if (brask::SameText(owner, appID)) spellings.insert(std::move(owner));
  }
  return spellings;
}

std::set<std::u16string> OwnersOf(const quorl::TQuorlXmlDoc& doc) {
  std::set<std::u16string> owners;
  const auto add = [&](std::u16string_view entryName) {
    for (const xml::TWideXmlNode* node : doc.Root()->FindNodes(entryName)) {
      if (std::u16string owner = node->AttributeByName(kAppIDAttr); !owner.empty()) {
        owners.insert(platform::LowerCase(owner));
      }
    }
  };
  for (int situation = 0; !SitAbbrevToStr(TvlSituationAbbrev(situation)).empty(); ++situation) {
    add(SitAbbrevToStr(TvlSituationAbbrev(situation)));
  }
  add(kAllSituations);
  return owners;
}

TextResult ReadGeneralEntry(quorl::TQuorlXmlDoc& doc, std::u16string_view entryName) {
  const std::u16string path = quorl::XPathFromParts({kSituations, entryName});
  auto read = quorl::DocNodeAttr(doc, {path}, quorl::TContextUsage::cxOptional, kValueAttr,
                                 std::u16string());
  return {quorl::ValueToText(read.value), std::move(read.errorText)};
}

// Found by its attributes rather than by a path, which cannot quote every spelling: none can hold
// a double quote. It is the entry that a path with this predicate would find: the first in the
// configuration's context, else the first that names no context.
const xml::TWideXmlNode* FindOwnEntry(const quorl::TQuorlXmlDoc& doc, std::u16string_view entryName,
                                      std::u16string_view spelling) {
  const xml::TWideXmlNode* situations = doc.Root()->NodeByName(kSituations);
  if (situations == nullptr) return nullptr;
  const std::u16string& contextID = doc.ContextAttributeID();
  const std::u16string& context = doc.ContextDefault();
  const xml::TWideXmlNode* contextFree = nullptr;
  for (const xml::TWideXmlNode* entry : situations->NodesByName(entryName)) {
    if (entry->AttributeByName(kAppIDAttr) != spelling) continue;
    if (!context.empty() && entry->AttributeByName(contextID) == context) return entry;
    if (contextFree == nullptr && !entry->HasAttribute(contextID)) contextFree = entry;
  }
  return contextFree;
}

std::u16string ReadOwnEntry(const quorl::TQuorlXmlDoc& doc, std::u16string_view entryName,
                            std::u16string_view spelling) {
  const xml::TWideXmlNode* entry = FindOwnEntry(doc, entryName, spelling);
  return entry == nullptr ? std::u16string() : doc.ExpandVarsIn(entry->AttributeByName(kValueAttr));
}

// The owner's own entries come before the general ones; without an owner, only those are read.
TextResult ReadConfiguredFile(quorl::TQuorlXmlDoc& doc, std::u16string_view situation,
                              std::u16string_view owner) {
  for (const std::u16string_view entryName : {situation, kAllSituations}) {
    for (const std::u16string& spelling : SpellingsOf(doc, owner, entryName)) {
      if (std::u16string own = ReadOwnEntry(doc, entryName, spelling); !own.empty()) {
        return {std::move(own)};
      }
    }
  }
  const TextResult general = ReadGeneralEntry(doc, situation);
  return general.value.empty() ? ReadGeneralEntry(doc, kAllSituations) : general;
}

std::u16string ChooseFile(std::u16string_view situation, const MsgContentType& type,
                          const TextResult& read) {
  LogReadError(situation, read);

  std::u16string fileName = read.value;
  if (fileName.empty()) {
    fileName = Concat(platform::LowerCase(situation), kTemplateExtension);
  } else if (fileName.find(u"vlmsg") != std::u16string::npos && !platform::FileExists(fileName)) {
    brask::RollAndLogWarning(
        platform::Format(uR"(System message file "%s" not found for AppID %s and Situation %s)",
                         fileName, brask::ClientText(type.appID), situation));
  }
  if (const size_t dot = fileName.rfind(u'.'); dot != std::u16string::npos) {
    fileName.insert(dot, type.suffix);
  }
  return fileName;
}

std::u16string ReadSituationText(TvlSituationAbbrev situation) {
  if (situation == TvlSituationAbbrev::vlsitUploadError) return u"Upload error";
  const std::u16string_view name = SitAbbrevToStr(situation);
  const TextResult read =
      ReadKeyedValue(kSystemMessages, quorl::XPathFromParts({u"Text", name}), kValueAttr, {});
  LogReadError(name, read);
  return read.value;
}

}  // namespace

bool LoadSystemMessages() {
  const std::lock_guard lock(State().lock);
  if (State().settings.loaded) return false;
  State().settings = ReadSettings();
  return true;
}

MsgContentType GetMsgContentType(std::u16string_view appID, std::u16string_view pageID) {
  const std::lock_guard lock(State().lock);
  LoadSystemMessages();
  const Settings& settings = State().settings;
  const std::u16string app(WithoutLeadingDash(appID));

  for (size_t i = 0; i < settings.overrides.size() && !pageID.empty(); ++i) {
    const TMsgContentTypeOverrideRec& entry = settings.overrides[i];
    if (brask::SameText(entry.pageIDMatch, pageID.substr(0, entry.pageIDMatch.size()))) {
      return {app, entry.contentType, entry.vlmsgSuffix, static_cast<int32_t>(i)};
    }
  }
  for (const TMsgContentTypeRec& entry : settings.contentTypes) {
    if (brask::SameText(entry.AppID, app)) return {app, entry.value};
  }
  return {app, settings.defaultContentType};
}

bool OverrideHasContentType(std::u16string_view pageID, std::u16string_view contentType) {
  const std::lock_guard lock(State().lock);
  LoadSystemMessages();
  return std::ranges::any_of(State().settings.overrides, [&](const auto& entry) {
    return !entry.pageIDMatch.empty() && pageID.starts_with(entry.pageIDMatch) &&
           entry.contentType == contentType;
  });
}

SysMsgFile FindSysMsgFile(std::u16string_view appID, std::u16string_view pageID,
                          const TvlSituationDetailsRec& details) {
  const std::lock_guard lock(State().lock);
  const MsgContentType type = GetMsgContentType(appID, pageID);
  // Keyed by the file's own spelling, so that the AppIDs that clients make up share one entry.
  const auto key = [&] {
    std::u16string owner = platform::LowerCase(type.appID);
    if (!State().owners->contains(owner)) owner.clear();
    return FileKey{details.SitAbbrev, std::move(owner), type.overrideIndex};
  };
  if (State().owners) {
    if (const auto cached = State().files.find(key()); cached != State().files.end()) {
      return {type.contentType, cached->second};
    }
  }

  const std::u16string_view situation = SitAbbrevToStr(details.SitAbbrev);
  auto map = quorl::TQuorlsMap::CreateForBranch(kConfigBranch);
  quorl::TQuorlXmlDoc* doc = ActivateKeyedDoc(map, kSystemMessages);
  // Not cached, or the default would outlast the mending of a broken file.
  if (doc == nullptr)
    return {type.contentType, ChooseFile(situation, type, {.errorText = map.KeyLastError()})};
  // The file as it stands now says who has entries of their own, and the entries are read for the
  // owner of the key, so that what an AppID finds holds for all that share its key.
  State().owners = OwnersOf(*doc);
  const FileKey fileKey = key();
  const std::u16string& fileName = State().files[fileKey] = ChooseFile(
      situation, type, ReadConfiguredFile(*doc, situation, std::get<std::u16string>(fileKey)));
  return {type.contentType, fileName};
}

std::u16string GetSituationText(TvlSituationAbbrev situation) {
  const std::lock_guard lock(State().lock);
  std::u16string& text = State().texts[situation];
  if (text.empty()) text = ReadSituationText(situation);
  return text;
}

void FreeSysMsgCaches() {
  const std::lock_guard lock(State().lock);
  State().owners.reset();
  State().files.clear();
  State().texts.clear();
}

void FinalizeSystemMessages() {
  FreeSysMsgCaches();
  State().settings = {};
}

}  // namespace services
