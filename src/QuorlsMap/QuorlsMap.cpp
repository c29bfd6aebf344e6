// The map's settings, and the loading of its keyboxes.
#include "QuorlsMap/QuorlsMap.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucPos.h"
#include "QuorlsMap/QuorlsMapMessages.h"
#include "platform/Path.h"
#include "platform/Process.h"

namespace quorl {
namespace {

using brask::BoolToText;
using platform::Append;
using platform::Concat;
using enum TLocalKeyboxLocation;

constexpr std::u16string_view kKeyboxFileName = u"QMKeybox.xml";
constexpr std::u16string_view kContextFileName = u"QMContext.xml";
constexpr std::u16string_view kContextRootName = u"QMContext";

std::u16string_view NameNoExt(std::u16string_view fileName) {
  return platform::WithoutExtension(platform::FileNameOf(fileName));
}

std::u16string NormalBranch(std::u16string_view branch) {
  std::u16string normal = platform::WithTrailingDelimiter(branch);
  if (!normal.empty() && platform::IsPathDelimiter(normal.front())) normal.erase(0, 1);
  return normal;
}

// A context file that is of no use counts as absent.
std::u16string ReadDefaultContext(std::u16string_view fileName, std::u16string_view rootName) {
  try {
    const auto file = OpenConfigurationFile(fileName);
    if (!file) return {};
    xml::TWideXmlDocument doc;
    doc.LoadFromStream(*file);
    if (!brask::SameText(doc.Root()->Name(), rootName)) return {};
    const xml::TWideXmlNode* node = doc.Root()->NodeByName(u"DefaultContext");
    return node ? node->AttributeByName(u"value") : std::u16string();
  } catch (const std::exception&) {
    return {};
  }
}

std::u16string ErrorDetailText(TErrorDetailAllowedSet detail) {
  const std::pair<bool, std::u16string_view> flags[] = {
      {detail.edFileNames, u"edFileNames"},
      {detail.edFilePathsAndNames, u"edFilePathsAndNames"},
      {detail.edComponentNames, u"edComponentNames"},
      {detail.edMethodNames, u"edMethodNames"}};
  std::u16string names;
  for (const auto& [allowed, name] : flags) {
    if (allowed) Append(names, names.empty() ? u"" : u",", name);
  }
  return Concat(u'[', names, u']');
}

std::u16string_view LocationName(TLocalKeyboxLocation location) {
  constexpr std::u16string_view kNames[] = {u"klExecutablePath", u"klLibraryPath", u"klCustom"};
  return kNames[static_cast<size_t>(location)];
}

}  // namespace

std::u16string GetQuorlsMapRootFolder() {
  return platform::WithTrailingDelimiter(platform::EnvironmentValue(u"QuorlsMap"));
}

TQuorlsMap::TQuorlsMap(const TComponent* owner, const IQuorlProjectOptions* projectOptions)
    : TQuorlsMap(owner, projectOptions, {}, std::nullopt) {}

TQuorlsMap TQuorlsMap::CreateForBranch(std::u16string_view quorlBranch, const TComponent* owner) {
  return {owner, nullptr, quorlBranch, std::nullopt};
}

TQuorlsMap TQuorlsMap::CreateForService(std::u16string_view quorlBranch,
                                        std::u16string_view localKeyboxPrefix,
                                        const TComponent* owner) {
  return {owner, nullptr, quorlBranch, localKeyboxPrefix};
}

TQuorlsMap::TQuorlsMap(const TComponent* owner, const IQuorlProjectOptions* projectOptions,
                       std::u16string_view quorlBranch,
                       std::optional<std::u16string_view> servicePrefix)
    : TComponent(owner),
      fProjectOptions(projectOptions),
      fDefaultUserName(platform::EnvironmentValue(u"USERNAME")),
      fQuorlBranch(NormalBranch(quorlBranch)) {
  FindModule();
  const std::u16string_view module = InLibrary() ? fLibraryFileName : fExecutableFileName;
  fLocalKeyboxLocation = InLibrary() ? klLibraryPath : klExecutablePath;
  fLocalKeyboxPath = platform::FolderOf(module);
  fLocalKeyboxPrefix = servicePrefix.value_or(NameNoExt(module));
  Reset();
}

TQuorlsMap::~TQuorlsMap() {
  try {
    if (OnDestroy) OnDestroy(*this);
  } catch (const std::exception& error) {
    brask::LogMethodException(u"TQuorlsMap", u"OnDestroy", error);
  }
}

void TQuorlsMap::FindModule() {
  if (fProjectOptions) fProjectFileName = fProjectOptions->TargetFileName(*GetTopOwner(this));
  fExecutableFileName = fProjectOptions ? fProjectFileName : platform::ProgramFileName();
  if (InLibrary()) {
    fLibraryFileName = fProjectOptions ? fProjectFileName : platform::ModuleFileName();
  }
}

bool TQuorlsMap::InLibrary() const {
  return fProjectOptions ? fProjectOptions->BuildsLibrary(*GetTopOwner(this))
                         : platform::ModuleIsLibrary();
}

std::u16string_view TQuorlsMap::ExecutablePath() const {
  return platform::FolderOf(fExecutableFileName);
}

std::u16string_view TQuorlsMap::ExecutableNameNoExt() const {
  return NameNoExt(fExecutableFileName);
}

std::u16string_view TQuorlsMap::LibraryPath() const { return platform::FolderOf(fLibraryFileName); }

std::u16string_view TQuorlsMap::LibraryNameNoExt() const { return NameNoExt(fLibraryFileName); }

void TQuorlsMap::Reset() {
  DeactivateAllKeys();
  fKeyLastError.clear();
  fQuorlsMapRoot = GetQuorlsMapRootFolder();
  fDefaultMapContext = FindDefaultContext();

  const std::u16string_view prefix = fLocalKeyboxPrefix;
  fLocalKeybox = LoadKeybox(
      Concat(fLocalKeyboxPath, fLocalKeyboxPrefixEnabled ? prefix : u"", kKeyboxFileName));
  fBranchKeybox = fQuorlBranch.empty() || fQuorlsMapRoot.empty()
                      ? Keybox()
                      : LoadKeybox(Concat(fQuorlsMapRoot, fQuorlBranch, kKeyboxFileName));
}

std::u16string TQuorlsMap::FindDefaultContext() const {
  std::u16string context =
      ReadDefaultContext(Concat(fLocalKeyboxPath, kContextFileName), kContextRootName);
  if (!context.empty() || fQuorlsMapRoot.empty()) return context;
  context =
      ReadDefaultContext(Concat(fQuorlsMapRoot, fQuorlBranch, kContextFileName), kContextRootName);
  if (!context.empty()) return context;
  return ReadDefaultContext(Concat(fQuorlsMapRoot, u"QMGlobal.xml"), u"QMGlobalSettings");
}

// Runs for every request, so it asks the system for nothing but the bytes: no test before the
// opening, and none of what LoadFile records for a later update.
TQuorlsMap::Keybox TQuorlsMap::LoadKeybox(std::u16string fileName) const {
  Keybox keybox{.fileName = std::move(fileName)};
  try {
    const auto file = OpenConfigurationFile(keybox.fileName);
    if (!file) return keybox;
    auto doc = std::make_unique<TQuorlXmlDoc>(keybox.fileName, kKeyboxRootName, fDefaultMapContext,
                                              kContextAttributeID);
    doc->fQuorlsMap = this;
    doc->ReadValidContent(*file);
    keybox.xml = std::move(doc);
  } catch (const std::exception& error) {
    keybox.loadError = FileFailureText(msg::kLoad, platform::MessageOf(error), keybox.fileName,
                                       fErrorDetailAllowed, nullptr);
  }
  keybox.exists = true;
  return keybox;
}

std::u16string TQuorlsMap::BranchKeyboxWarnings() const {
  std::u16string_view whyAbsent = msg::kFileNotFound;
  if (fQuorlsMapRoot.empty()) whyAbsent = msg::kNoEnvironmentVariable;
  if (fQuorlBranch.empty()) whyAbsent = msg::kNoBranch;
  return KeyboxWarnings(fBranchKeybox, msg::kBranchKeybox, whyAbsent);
}

std::u16string TQuorlsMap::LocalKeyboxWarnings() const {
  return KeyboxWarnings(fLocalKeybox, msg::kLocalKeybox, msg::kFileNotFound);
}

std::u16string TQuorlsMap::KeyboxWarnings(const Keybox& keybox, std::u16string_view format,
                                          std::u16string_view whyAbsent) const {
  if (keybox.xml) return {};
  return Concat(platform::Format(format, keybox.exists ? keybox.loadError : whyAbsent), u' ',
                FileNameDetail(keybox.fileName, fErrorDetailAllowed));
}

void TQuorlsMap::SetQuorlBranch(std::u16string_view branch) {
  if (branch == fQuorlBranch) return;
  RequireNoKeys(u"QuorlBranch");
  fQuorlBranch = NormalBranch(branch);
  Reset();
}

void TQuorlsMap::SetLocalKeyboxPrefix(std::u16string_view prefix) {
  if (prefix == fLocalKeyboxPrefix) return;
  RequireNoKeys(u"LocalKeyboxPrefix");
  fLocalKeyboxPrefix = prefix;
  Reset();
}

void TQuorlsMap::SetLocalKeyboxPrefixEnabled(bool enabled) {
  if (enabled == fLocalKeyboxPrefixEnabled) return;
  RequireNoKeys(u"LocalKeyboxPrefixEnabled");
  fLocalKeyboxPrefixEnabled = enabled;
  Reset();
}

void TQuorlsMap::SetLocalKeyboxLocation(TLocalKeyboxLocation location,
                                        std::u16string_view customPath) {
  RequireNoKeys(u"LocalKeyboxLocation");
  const TErrorSource source = Source(u"SetLocalKeyboxLocation");
  switch (location) {
    case klExecutablePath: fLocalKeyboxPath = ExecutablePath(); break;
    case klLibraryPath:
      if (!InLibrary()) RaiseQuorlError(msg::kNotInLibrary, source);
      fLocalKeyboxPath = LibraryPath();
      break;
    case klCustom:
      if (customPath.empty()) RaiseQuorlError(msg::kCustomPathRequired, source);
      fLocalKeyboxPath = customPath;
      break;
  }
  fLocalKeyboxLocation = location;
  Reset();
}

void TQuorlsMap::RequireNoKeys(std::u16string_view property) const {
  if (QuorlKeyCount() == 0) return;
  RaiseQuorlErrorFmt(msg::kKeysAreActive, {property}, Source(Concat(u"Set", property)));
}

TErrorSource TQuorlsMap::Source(std::u16string_view methodName) const {
  return TErrorSource{methodName, this}.LimitedTo(fErrorDetailAllowed);
}

std::vector<std::u16string> TQuorlsMap::PropertyList() const {
  return {Concat(u"BranchKeybox=", BranchKeybox()),
          Concat(u"BranchKeyboxExists=", BoolToText(BranchKeyboxExists())),
          Concat(u"BranchKeyboxXmlOK=", BoolToText(BranchKeyboxXmlOK())),
          Concat(u"BranchKeyboxWarnings=", BranchKeyboxWarnings()),
          Concat(u"DefaultMapContext=", DefaultMapContext()),
          Concat(u"DefaultUserName=", DefaultUserName()),
          Concat(u"ErrorDetailAllowed=", ErrorDetailText(ErrorDetailAllowed())),
          Concat(u"ExecutableNameNoExt=", ExecutableNameNoExt()),
          Concat(u"ExecutablePath=", ExecutablePath()),
          Concat(u"KeyLastError=", KeyLastError()),
          Concat(u"LibraryNameNoExt=", LibraryNameNoExt()),
          Concat(u"LibraryPath=", LibraryPath()),
          Concat(u"LocalKeybox=", LocalKeybox()),
          Concat(u"LocalKeyboxExists=", BoolToText(LocalKeyboxExists())),
          Concat(u"LocalKeyboxLocation=", LocationName(LocalKeyboxLocation())),
          Concat(u"LocalKeyboxPath=", LocalKeyboxPath()),
          Concat(u"LocalKeyboxPrefix=", LocalKeyboxPrefix()),
          Concat(u"LocalKeyboxPrefixEnabled=", BoolToText(LocalKeyboxPrefixEnabled())),
          Concat(u"LocalKeyboxWarnings=", LocalKeyboxWarnings()),
          Concat(u"LocalKeyboxXmlOK=", BoolToText(LocalKeyboxXmlOK())),
          u"PropertyList=",
          Concat(u"QuorlBranch=", QuorlBranch()),
          Concat(u"QuorlKeyCount=", QuorlKeyCount()),
          Concat(u"QuorlsMapEnvVarExists=", BoolToText(QuorlsMapEnvVarExists())),
          Concat(u"QuorlsMapRootFolder=", QuorlsMapRootFolder()),
          Concat(u"OnDestroy=", OnDestroy ? u"assigned" : u""),
          Concat(u"OnKeyedFileReloaded=", OnKeyedFileReloaded ? u"assigned" : u"")};
}

}  // namespace quorl
