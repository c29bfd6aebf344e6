#include "services/vlcfg_Runner.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "Brask/ucPos.h"
#include "Brask/ucTime.h"
#include "QuorlsMap/QuorlsMap.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "services/vlxpHubConst.h"

namespace services {

using platform::Concat;
using platform::LowerCase;
using platform::MessageOf;
using quorl::TQuorlsMap;
using quorl::TQuorlXmlDoc;
using xml::TWideXmlNode;

namespace {

constexpr int32_t kMaxDelayMS = 5000;
constexpr int64_t kDefaultUploadKB = 100;

// How the error text of a search in NetworkInfo begins.
constexpr std::u16string_view kNoMatch = u"[1] ";
constexpr std::u16string_view kNotLoaded = u"[2]\t";
constexpr std::u16string_view kRaised = u"[4]\t";

RunnerIdentity FindRunner(std::u16string_view lowerFileSpec) {
  TQuorlsMap map = TQuorlsMap::CreateForBranch(kConfigBranch);
  const TQuorlXmlDoc* doc = ActivateKeyedDoc(map, kNetworkInfo);
  if (doc == nullptr) return {.errorText = Concat(kNotLoaded, map.KeyLastError())};

  int32_t ordinal = 0;
  for (const TWideXmlNode* node : doc->Root()->FindNodes("Runner")) {
    if (brask::SameText(node->AttributeByName("active"), u"false")) continue;
    ++ordinal;
    if (LowerCase(doc->ExpandVarsIn(node->AttributeByName("filespec"))) != lowerFileSpec) continue;

    RunnerIdentity runner{node->AttributeByName("id"), ordinal};
    if (const auto levels = node->FindNodes("LoggingLevel"); !levels.empty()) {
      runner.loggingLevel = levels.front()->AttributeByName(kValueAttr);
    }
    return runner;
  }
  return {.errorText = Concat(kNoMatch, u"No Runner id for ", lowerFileSpec, u" in ",
                              kNetworkInfo.key, u" file.")};
}

TextResult FindHttpServer(std::u16string_view name) {
  TQuorlsMap map = TQuorlsMap::CreateForBranch(kConfigBranch);
  const TQuorlXmlDoc* doc = ActivateKeyedDoc(map, kNetworkInfo);
  if (doc == nullptr) return {.errorText = Concat(kNotLoaded, map.KeyLastError())};

  for (const TWideXmlNode* node : doc->Root()->FindNodes("HttpServer")) {
    const std::u16string start = node->AttributeByName("nameStartsWith");
    if (!start.empty() && name.starts_with(start)) return {node->AttributeByName("id")};
  }
  return {.errorText = Concat(kNoMatch, u"No HttpServer id for ", name, u" in ", doc->FileSpec(),
                              u" file.")};
}

// Gives the default also when NetworkInfo cannot be found at all.
TextResult ReadSetting(std::u16string_view runnerID, std::u16string_view setting,
                       std::u16string_view defaultValue = {}) {
  try {
    return ReadNetworkInfoValue(RunnerSettingPath(runnerID, setting), kValueAttr, defaultValue);
  } catch (const quorl::EQuorlException& error) {
    return {std::u16string(defaultValue), MessageOf(error)};
  }
}

void WriteAndDelete(std::u16string_view fileName) {
  brask::WriteStringToFileUTF16(fileName, u"ok");
  if (platform::RemoveFile(fileName)) return;
  // A probe of the same millisecond may have deleted it.
  const uint32_t code = platform::SystemErrorCode();
  if (!platform::IsNotFoundError(code)) throw platform::EOSError(code);
}

TvlSessionNumberLocation LocationFromText(std::u16string_view text) {
  using enum TvlSessionNumberLocation;
  if (text == u"CookieFixedDomain") return vlsnlCookieFixedDomain;
  if (text == u"CookieVaryDomain") return vlsnlCookieVaryDomain;
  return text == u"Advanced" ? vlsnlAdvanced : vlsnlURL;
}

Result<SessionCookie> ReadSessionCookie(TQuorlXmlDoc& doc, TWideXmlNode& app) {
  const auto read = [&](std::u16string_view setting) {
    return quorl::ValueToText(doc.QNodeAttr(&app, {setting}, quorl::TContextUsage::cxOptional,
                                            std::u16string(), kValueAttr));
  };
  const TvlSessionNumberLocation mode = LocationFromText(read(u"SessionNumberLocation"));
  if (mode == TvlSessionNumberLocation::vlsnlURL) return {};

  constexpr std::u16string_view kName = u"SessionCookieName";
  Result<SessionCookie> cookie{{platform::UpperCase(read(kName)), mode}};
  if (doc.LastNode() == nullptr) cookie.errorText = Concat(kName, u" not found.");
  if (!doc.LastNodeAttrFound()) {
    platform::Append(cookie.errorText, u" value not found with XPath of ", kName);
  }
  return cookie;
}

Result<SessionCookie> FindSessionCookie(std::u16string_view lowerAppID) {
  TQuorlsMap map = TQuorlsMap::CreateForBranch(kConfigBranch);
  TQuorlXmlDoc* doc = ActivateKeyedDoc(map, kCentralInfo);
  if (doc == nullptr) return {.errorText = map.KeyLastError()};

  for (TWideXmlNode* node : doc->Root()->FindNodes("VelmorApp")) {
    if (node->AttributeByName("appID") == lowerAppID) return ReadSessionCookie(*doc, *node);
  }
  return {.errorText = Concat(u"AppID [", lowerAppID, u"] not found.")};
}

}  // namespace

RunnerIdentity GetRunnerID(std::u16string_view fileSpec) {
  const std::u16string lowerFileSpec = LowerCase(fileSpec);
  RunnerIdentity runner;
  try {
    runner = FindRunner(lowerFileSpec);
  } catch (const std::exception& error) {
    runner.errorText = Concat(kRaised, MessageOf(error));
  }
  if (!runner.errorText.empty()) {
    brask::LogError(u"RunnerID not found for " + lowerFileSpec);
    brask::LogWarning(runner.errorText);
  }
  return runner;
}

TextResult FindHttpServerID(std::u16string_view name) {
  TextResult server;
  try {
    server = FindHttpServer(name);
  } catch (const std::exception& error) {
    platform::CodeSite().SendException(error);
    server.errorText = Concat(kRaised, MessageOf(error));
  }
  if (!server.errorText.empty()) brask::RollAndLogWarning(u"FindHttpServerID·" + server.errorText);
  return server;
}

std::u16string RunnerSettingPath(std::u16string_view runnerID, std::u16string_view setting) {
  return quorl::XPathFromParts({u"LocalMachine/Runners/Runner", u"@id", runnerID, setting});
}

bool GetRunnerRequestValidation(std::u16string_view runnerID) {
  return ReadSetting(runnerID, u"RequestValidation", u"true").value == u"true";
}

std::u16string GetRunnerUploadFolder(std::u16string_view runnerID) {
  auto [folder, errorText] = ReadSetting(runnerID, u"UploadFolder");
  folder = folder.empty() ? brask::GetTempFolder() : platform::WithTrailingDelimiter(folder);
  if (!platform::CreateFolders(folder)) {
    platform::Append(errorText, u" Runner cannot create upload folder: ", folder);
  }
  if (!errorText.empty()) brask::RollAndLogWarning(errorText);
  return folder;
}

TextResult GetRunnerErrorLogFolder(std::u16string_view runnerID) {
  return ReadSetting(runnerID, u"ErrorLogFolder");
}

std::u16string GetRunnerAdvancedFlags(std::u16string_view runnerID) {
  return ReadSetting(runnerID, u"AdvancedFlags").value;
}

int32_t GetRunnerDelayMS(std::u16string_view runnerID) {
  const auto [delay, errorText] = ReadSetting(runnerID, u"DelayMS");
  if (!errorText.empty()) brask::RollAndLogWarning(errorText);
  return std::clamp(platform::ParseInt(delay).value_or(0), 0, kMaxDelayMS);
}

namespace {

// A decimal number too long even for 64 bits still says which way it goes.
std::optional<int64_t> ParseSaturating(std::u16string_view text) {
  if (const std::optional<int64_t> number = platform::ParseInt64(text)) return number;
  while (text.starts_with(u' ')) text.remove_prefix(1);
  const bool negative = text.starts_with(u'-');
  if (negative || text.starts_with(u'+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, platform::IsAsciiDigit<char16_t>)) return {};
  using Limits = std::numeric_limits<int64_t>;
  return negative ? Limits::min() : Limits::max();
}

}  // namespace

int32_t GetRunnerUploadMaxFileSize(std::u16string_view runnerID) {
  const auto saturated = [](int64_t number) {
    using Limits = std::numeric_limits<int32_t>;
    return static_cast<int32_t>(std::clamp<int64_t>(number, Limits::min(), Limits::max()));
  };
  const TextResult read = ReadSetting(runnerID, u"UploadMaxFileSizeKB");
  const int64_t kilobytes = saturated(ParseSaturating(read.value).value_or(kDefaultUploadKB));
  return saturated(kilobytes * kBytesPerKB);
}

std::u16string GetRunnerForcesThisAppID(std::u16string_view runnerID) {
  return ReadSetting(runnerID, u"ForcesThisAppID").value;
}

Result<bool> TestFolderWritable(std::u16string_view folder) {
  if (!platform::CreateFolders(folder)) {
    return {false, Concat(folder, u" does not exist and cannot be created by the runner.")};
  }
  const std::u16string probe = Concat(platform::WithTrailingDelimiter(folder), u"RunnerIOTest",
                                      brask::GetTickCountMS(), u".tmp");
  try {
    WriteAndDelete(probe);
    return {true};
  } catch (const std::exception& error) {
    platform::CodeSite().SendException(error);
    return {false, Concat(MessageOf(error), u" regarding ", probe)};
  }
}

int32_t ErrorLogFolderReset(std::u16string_view runnerID) {
  const TextResult folder = GetRunnerErrorLogFolder(runnerID);
  if (!folder.errorText.empty()) brask::LogWarning(folder.errorText);
  const Result<bool> writable = TestFolderWritable(folder.value);
  if (!writable.value) brask::RollAndLogWarning(u"ErrorLogFolderReset·" + writable.errorText);
  return writable.value ? 1 : 0;
}

SessionCookie AppIDToSessionCookieNameEx(std::u16string_view appID, TQuorlXmlDoc* doc,
                                         TWideXmlNode* node) {
  const std::u16string lowerAppID = LowerCase(WithoutLeadingDash(appID));
  Result<SessionCookie> cookie;
  if (doc != nullptr && node != nullptr) {
    cookie = ReadSessionCookie(*doc, *node);
  } else if (doc == nullptr && node == nullptr && appID != kHubAppID && appID != kRunnerAppID) {
    cookie = FindSessionCookie(lowerAppID);
  }
  if (!cookie.errorText.empty()) {
    brask::LogWarning(Concat(u"AppIDToSessionCookieNameEx·", lowerAppID, u"·", cookie.errorText));
  }
  return cookie.value;
}

}  // namespace services
