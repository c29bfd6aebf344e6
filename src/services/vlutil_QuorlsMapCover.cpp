#include "services/vlutil_QuorlsMapCover.h"

#include "Brask/QM_CodeSiteInterface.h"
#include "QuorlsMap/QuorlsMap.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMap.h"
#include "services/webSysMsg.h"
#include "xml/XmlTree.h"

namespace services {

using platform::Concat;

namespace {

constexpr std::u16string_view kRoot = u"CoverPageInfo";
constexpr std::u16string_view kCoveredOnAt = u"CoveredOnAt";
constexpr std::u16string_view kExpectedMinutes = u"ExpectedMinutes";
constexpr std::u16string_view kReason = u"Reason";
constexpr std::u16string_view kAdminAccessAllowed = u"AdminAccessAllowed";

// The name, or why there is none.
TextResult FindCoverFile(std::u16string_view appID) {
  TextResult folder = ReadKeyedFolder(kCoverPageInfoKey);
  if (folder.value.empty()) return folder;
  return {Concat(platform::WithTrailingDelimiter(folder.value), appID, u"\\VLCoverPageInfo-", appID,
                 u".xml")};
}

void ReadCoverFile(CoverPageInfo& info) {
  auto map = quorl::TQuorlsMap::CreateForBranch(kConfigBranch);
  quorl::TQuorlXmlDoc* doc = map.ActivateTempKeyDoc(info.fileName, kRoot);
  if (doc == nullptr) {
    brask::RollAndLogError(map.KeyLastError());
    return;
  }
  const auto read = [doc]<typename Value>(std::u16string_view element, const Value& fallback) {
    return std::get<Value>(
        doc->QNodeAttr(nullptr, {element}, quorl::TContextUsage::cxOptional, fallback, kValueAttr));
  };
  const std::u16string none;
  info.coveredOnAt = DDMMMYYYYToDateTime(read(kCoveredOnAt, none));
  info.expectedMinutes = platform::ParseInt(read(kExpectedMinutes, none)).value_or(0);
  info.reason = read(kReason, none);
  info.adminAccessAllowed = read(kAdminAccessAllowed, false);
  info.found = true;
}

void DescribeCoverFile(xml::TWideXmlDocument& doc) {
  doc.SetEncodingString("UTF-8");
  doc.SetXmlFormat(xml::xfReadable);
  xml::TWideXmlNode& stylesheet = *doc.StyleSheetNode();
  stylesheet.SetAttributeByName("type", "text/xsl");
  stylesheet.SetAttributeByName("href", Concat(kFrameworkSite, u"/qmdesign/css/QuorlsMap.xsl"));
  doc.Root()->SetAttributeByName("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  doc.Root()->SetAttributeByName(
      "xsi:noNamespaceSchemaLocation",
      Concat(kFrameworkSite, u"/xsd/cv004/VelmorCoverPageInfo200608.xsd"));
}

}  // namespace

std::u16string CoverPageInfoFileName(std::u16string_view appID) {
  return FindCoverFile(appID).value;
}

CoverPageInfo GetCoverPageInfo(std::u16string_view appID, std::u16string_view fileName) {
  if (appID.size() > 1 && appID.starts_with(u'-')) {
    brask::LogProgrammerError(Concat(u"GetCoverPageInfo AppID contained leading dash. ", appID));
    appID.remove_prefix(1);
  }
  const TextResult file =
      fileName.empty() ? FindCoverFile(appID) : TextResult{std::u16string(fileName)};

  CoverPageInfo info{.fileName = file.value};
  if (info.fileName.empty()) {
    brask::RollAndLogWarning(Concat(u"CoverPageInfo for ", appID, u"·", file.errorText));
  } else if (!platform::FileExists(info.fileName)) {
    brask::LogWarning(u"GetCoverPageInfo: File not found: " + info.fileName);
  } else {
    ReadCoverFile(info);
  }
  return info;
}

TvlSituationDetailsRec CoverSituation(const CoverPageInfo& info) {
  return {.SitAbbrev = TvlSituationAbbrev::vlsitAppCoverPage,
          .CoveredOnAt = info.coveredOnAt,
          .ExpectedMinutes = info.expectedMinutes,
          .ReasonText = info.reason};
}

Result<bool> SetCoverPageInfo(std::u16string_view fileName, platform::DateTime coveredOnAt,
                              std::u16string_view expectedMinutes, std::u16string_view reason,
                              bool adminAccessAllowed) {
  try {
    xml::TWideXmlDocument doc(kRoot);
    DescribeCoverFile(doc);
    const auto add = [&doc](std::u16string_view element, std::u16string_view value) {
      doc.Root()->NodeNew(element)->SetAttributeByName(kValueAttr, value);
    };
    add(kCoveredOnAt,
        platform::FormatDateTime(kDateTimeFormat, coveredOnAt, platform::DateNames::English));
    add(kExpectedMinutes, expectedMinutes);
    add(kReason, reason);
    add(kAdminAccessAllowed, adminAccessAllowed ? u"true" : u"false");

    platform::CreateFolders(platform::FolderOf(fileName));  // saving reports a failure
    doc.SaveToFile(fileName);
    return {true};
  } catch (const std::exception& error) {
    brask::LogMethodException({}, u"SetCoverPageInfo", error);
    return {false, platform::MessageOf(error)};
  }
}

}  // namespace services
