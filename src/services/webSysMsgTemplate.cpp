// The expansion of a system message's template.

#include <limits>
#include <utility>
#include <vector>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucFile.h"
#include "Brask/ucTime.h"
#include "platform/Format.h"
#include "services/vlEscape.h"
#include "services/vlMacroAffixes.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlutil_QuorlsMapSysMsg.h"
#include "services/webSysMsg.h"

namespace services {

using platform::Concat;
using platform::FormatDateTime;
using enum TvlSituationAbbrev;

namespace {

// A template on its way to a page. What has been filled in is searched again by later steps, so a
// situation's text may hold placeholders; only request text is not.
class Page {
 public:
  Page(std::u16string text, std::u16string_view contentType)
      : fContentType(contentType), fPieces{{std::move(text)}} {}

  void Fill(std::u16string_view name, std::u16string_view value) {
    Replace(Placeholder(name), value);
  }

  void FillFromRequest(std::u16string_view name, std::u16string_view value) {
    const std::u16string placeholder = Placeholder(name);
    std::vector<Piece> pieces;
    for (Piece& piece : fPieces) {
      for (size_t at = 0; (at = piece.open.find(placeholder)) != std::u16string::npos;) {
        pieces.push_back({piece.open.substr(0, at), EscapeForContentType(value, fContentType)});
        piece.open.erase(0, at + placeholder.size());
      }
      pieces.push_back(std::move(piece));
    }
    fPieces = std::move(pieces);
  }

  // The placeholders that are left show their names in italics.
  std::u16string Finish() {
    Replace(kMacroPrefix, u"<i>");
    Replace(kMacroSuffix, u"</i>");
    std::u16string text;
    for (const Piece& piece : fPieces) platform::Append(text, piece.open, piece.sealed);
    return text;
  }

 private:
  struct Piece {
    std::u16string open;    // may hold placeholders
    std::u16string sealed;  // the request text that follows it
  };

  static std::u16string Placeholder(std::u16string_view name) {
    return Concat(kMacroPrefix, name, kMacroSuffix);
  }

  void Replace(std::u16string_view text, std::u16string_view by) {
    for (Piece& piece : fPieces) {
      for (size_t at = 0; (at = piece.open.find(text, at)) != std::u16string::npos;
           at += by.size()) {
        piece.open.replace(at, text.size(), by);
      }
    }
  }

  std::u16string_view fContentType;
  std::vector<Piece> fPieces;
};

std::u16string NumberIf(bool condition, int32_t number) { return condition ? Concat(number) : u""; }

void FillRequest(Page& page, const TvlSituationDetailsRec& details, const RequestTexts& request) {
  page.FillFromRequest(u"WHERE", Concat(request.url, u'?', request.queryString));
  page.Fill(u"TIMEOUT", NumberIf(details.SitAbbrev == vlsitRequestTimeout, details.TimeOutSec));
  page.FillFromRequest(u"QUERYSTRING", request.queryString);
  page.FillFromRequest(u"APPID", request.appID);
  page.FillFromRequest(u"PAGEID", request.pageID);
  page.FillFromRequest(u"SESSION", request.session);
  page.FillFromRequest(u"COMMAND", request.command);
}

// Each reads the clock anew.
void FillClocks(Page& page) {
  const auto utc = [] { return FormatDateTime(kDateTimeFormat, brask::NowUTC()) + u" utc"; };
  page.Fill(u"NOWGMT", utc());
  page.Fill(u"NowUTC", utc());
  page.Fill(u"NOWLOCAL", FormatDateTime(kDateTimeFormat, platform::LocalNow()));
}

TvlSituationDetailsRec ReadCover(const RequestTexts& request) {
  if (request.appIsListed) {
    const CoverPageInfo info = GetCoverPageInfo(request.appID);
    if (info.found) return CoverSituation(info);
    brask::LogWarning(u"File not found: " + info.fileName);
  }
  return CoverSituation({.coveredOnAt = brask::NowUTC(),
                         .expectedMinutes = std::numeric_limits<int32_t>::max(),
                         .reason = u"unknown"});
}

void FillCover(Page& page, const TvlSituationDetailsRec& details, const RequestTexts& request,
               std::u16string_view contentType) {
  const bool covered = details.SitAbbrev == vlsitAppCoverPage;
  TvlSituationDetailsRec cover;
  if (covered) {
    const bool given = details.CoveredOnAt != platform::DateTime() || details.ExpectedMinutes != 0;
    cover = given ? details : ReadCover(request);
  }
  page.Fill(u"COVEREDONAT", covered ? FormatDateTime(kDateTimeFormat, cover.CoveredOnAt) : u"");
  page.Fill(u"EXPECTEDMINUTES", Concat(cover.ExpectedMinutes));
  // An administrator wrote the reason, and may have meant its markup.
  page.Fill(u"REASON", IsJsonType(contentType) ? EscapeForContentType(cover.ReasonText, contentType)
                                               : cover.ReasonText);
  page.Fill(u"EXPECTEDONAT",
            covered ? FormatDateTime(kCompactDateTimeFormat, cover.ExpectedOnAt()) : u"");
}

void FillUpload(Page& page, const TvlSituationDetailsRec& details) {
  const bool upload = details.SitAbbrev == vlsitUploadError;
  page.Fill(u"UPLOADDETAIL", UploadDetailText(details));
  page.Fill(u"UPLOADMAXSIZEKB", NumberIf(upload && details.IsTooBig, details.UploadMaxSizeKB));
  page.Fill(u"UPLOADMAXSECONDS", NumberIf(upload && details.IsTooSlow, details.UploadMaxSeconds));
}

}  // namespace

bool ExpandSystemMessageInto(std::u16string_view fileName, const TvlSituationDetailsRec& details,
                             const RequestTexts& request, std::u16string_view contentType,
                             std::u16string& builder) {
  std::u16string text = brask::StringLoadFromFileDef(fileName, {});
  if (text.empty()) {
    builder = Concat(u"File not loaded: ", fileName);
    return false;
  }
  const std::u16string_view situation = SitAbbrevToStr(details.SitAbbrev);
  const std::u16string situationText = GetSituationText(details.SitAbbrev);

  Page page(std::move(text), contentType);
  page.Fill(u"SITUATION", situation);
  page.Fill(u"SITUATIONTEXT", situationText);
  FillRequest(page, details, request);
  FillClocks(page);
  page.Fill(situation, situationText);
  FillCover(page, details, request, contentType);
  FillUpload(page, details);
  builder = page.Finish();
  return true;
}

std::u16string ExpandSystemMessage(std::u16string_view fileName,
                                   const TvlSituationDetailsRec& details,
                                   const RequestTexts& request, std::u16string_view contentType) {
  std::u16string page;
  ExpandSystemMessageInto(fileName, details, request, contentType, page);
  return page;
}

}  // namespace services
