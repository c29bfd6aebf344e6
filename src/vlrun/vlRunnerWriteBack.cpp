// Turns an application's reply files, or a situation, into the response.
#include <algorithm>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/QM_UTF8StringUtils.h"
#include "Brask/ucFile.h"
#include "Brask/ucPos.h"
#include "Brask/ucString.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/vlxpUtilsFiles.h"
#include "services/webSysMsg.h"
#include "vlrun/vlRunner.h"

namespace vlrun {
namespace {

using platform::Concat;
using services::TvlSituationAbbrev;
using services::TvlSituationDetailsRec;

// What the second line of a prologue may begin with.
constexpr std::string_view kCustomErrorMarker = "ERROR SUBSTATUS: ";
constexpr std::string_view kSendFileMarker = "SENDFILE: ";

constexpr std::string_view kStatusLeadIn = "STATUS: ";
constexpr int32_t kStatusNotModified = 304;
constexpr uint16_t kAppNotDefinedSubError = 4;

struct FirstLine {
  std::string_view line;
  std::string_view rest;
  bool ended = false;  // by CR LF
};

FirstLine SplitFirstLine(std::string_view text) {
  const size_t end = text.find("\r\n");
  if (end == text.npos) return {text};
  return {text.substr(0, end), text.substr(end + 2), true};
}

void LogMissingFile(std::u16string_view fileName) {
  brask::LogWarning(Concat(u"File not found: ", fileName));
}

// A byte-order mark says that the content is text, which goes out as UTF-8. Anything else is bytes.
std::optional<std::string> LoadContent(const std::u16string& fileName) {
  std::optional<std::string> bytes = brask::LoadFileBytes(fileName);
  if (!bytes) {
    LogMissingFile(fileName);
    return std::nullopt;
  }
  const bool isText = brask::HasUTF16LEBOM(*bytes) || brask::HasUTF8BOM(*bytes);
  return isText ? brask::UTF8TextOfFileBytes(std::move(*bytes)) : std::move(*bytes);
}

// Whether the client would wait for content after these header lines.
bool PromisesContent(const TvlRunnerJob& job, int32_t status, std::string_view headers) {
  if (status == kStatusNotModified || job.IsHeadRequest()) return false;
  const std::u16string lines = Concat(platform::kCrLf, platform::Utf16(headers));
  const std::u16string_view value = brask::RightOfCI(u"\r\nContent-Length:", lines);
  return platform::ParseInt64(value.substr(0, value.find(u'\r'))).value_or(0) > 0;
}

}  // namespace

std::u16string TVelmorRunner::ContentFileOf(const TvlRunnerJob& job) {
  return Concat(JobFileBase(job), services::kContentExtension);
}

void TVelmorRunner::WriteBackReplyFiles(Answer& answer, int32_t status) {
  const std::u16string prologueFile =
      Concat(JobFileBase(answer.Job()), services::kPrologueExtension);
  const std::u16string contentFile = ContentFileOf(answer.Job());
  const std::string prologue = brask::UTF8StringLoadFromFile(prologueFile);
  platform::RemoveFile(prologueFile);

  const FirstLine first = SplitFirstLine(prologue);
  if (first.rest.starts_with(kCustomErrorMarker)) {
    platform::RemoveFile(contentFile);
    SendCustomErrorSubstatus(answer, first.line, first.rest.substr(kCustomErrorMarker.size()));
  } else if (first.rest.starts_with(kSendFileMarker)) {
    WriteSendFile(answer, first.line, first.rest);
  } else if (status == kStatusOk) {
    WriteBackByDisk(answer, StatusLine(status), prologue, contentFile);
  } else if (status == kStatusMoved && !first.ended) {
    platform::RemoveFile(contentFile);
    Redirect(answer, prologue);
  } else {
    std::optional<std::string> content = LoadContent(contentFile);
    platform::RemoveFile(contentFile);
    // Left open, `answer` gives 500.
    if (!content && PromisesContent(answer.Job(), status, first.rest)) return;
    WritePage(answer, {{.statusLine = StatusLine(status), .headers = std::string(first.rest)},
                       std::move(content).value_or("")});
  }
}

// `rest` begins with the line "SENDFILE: file,unused,option" and one more character, which does not
// count. When the file cannot be sent, `answer` is left open, and so gives 500.
void TVelmorRunner::WriteSendFile(Answer& answer, std::string_view firstLine,
                                  std::string_view rest) {
  try {
    brask::LogMultiLineText(u"PrologueU", platform::Utf16(rest));
    const FirstLine sendFile = SplitFirstLine(rest.substr(kSendFileMarker.size()));
    std::u16string spec = sendFile.ended ? platform::Utf16(sendFile.line) : u"";
    if (!spec.empty()) spec.pop_back();
    const brask::Split3 parts = brask::SplitString3(spec, u",");
    const std::u16string_view file = parts.a;
    TvlRunnerJob& job = answer.Job();
    // Unsent either way: the request gets the named file, or 500.
    if (const std::u16string unused = ContentFileOf(job); !brask::SameText(file, unused)) {
      platform::RemoveFile(unused);
    }
    if (!platform::FileExists(file)) return LogMissingFile(file);

    job.FDeleteFileAfterSend = parts.c == u"delete";
    firstLine.remove_prefix(std::min(firstLine.size(), kStatusLeadIn.size()));
    WriteBackByDisk(answer, firstLine, sendFile.rest, file);
  } catch (const std::exception& error) {
    brask::LogMethodException(fClassName, u"WriteSendFile", error);
  }
}

// Nothing unless the application has a cover file.
std::optional<TvlSituationDetailsRec> TVelmorRunner::CoverOf(std::u16string_view appID) {
  const std::u16string fileName = services::CoverPageInfoFileName(appID);
  if (!platform::FileExists(fileName)) return std::nullopt;
  return services::CoverSituation(services::GetCoverPageInfo(appID, fileName));
}

void TVelmorRunner::WriteSituationPage(Answer& answer, const TvlSituationDetailsRec& details) {
  try {
    if (details.SitAbbrev == TvlSituationAbbrev::vlsitAppNotDefined) {
      platform::RemoveFile(ContentFileOf(answer.Job()));
      SendCustomError(answer, kStatusNotFound, kAppNotDefinedSubError, u"AppNotDefined");
    } else {
      TransmitPage(answer, SituationPage(answer.Job(), details));
    }
  } catch (const std::exception& error) {
    brask::LogMethodException(fClassName, u"WriteSituationPage", error);
    answer.End();
  }
}

Page TVelmorRunner::SituationPage(const TvlRunnerJob& job, const TvlSituationDetailsRec& details) {
  const services::SysMessageResponse response = services::RunnerSysMessageResponse(
      details, {.appID = job.fAppID,
                .pageID = services::GetVLString35(job.scheduleInput.WorkPageID),
                .session = services::GetVLString10(job.scheduleInput.WorkSession),
                .command = job.fCmd,
                .url = job.fRawScriptName,
                .queryString = job.fRawQueryString,
                .appIsListed = Apps().AppID2Number(job.fAppID) != kUnknownAppIDNum});
  return MakePage(
      fHttpServerID, kStatusSystem, platform::Utf8(response.body),
      services::ContentTypeHeaderLine(services::TMimeKind::Custom, response.contentType) +
          response.headerLines);
}

void TVelmorRunner::WritePage(Answer& answer, const Page& page) {
  WriteBack(answer, page.prologue.statusLine, page.prologue.headers, page.body);
}

// Through a file, as the server sends it. That is not the job's content file, which an application
// may be writing at this very moment.
void TVelmorRunner::TransmitPage(Answer& answer, const Page& page) {
  const std::u16string fileName = JobFileBase(answer.Job()) + u".page";
  try {
    brask::WriteStringToFileUTF8(fileName, page.body, /*withBOM=*/false);
  } catch (const platform::EStreamError& error) {
    // The page may well be about just this: a folder that is full or gone.
    brask::LogMethodException(fClassName, u"TransmitPage", error);
    platform::RemoveFile(fileName);
    return WritePage(answer, page);
  }
  WriteBackByDisk(answer, page.prologue.statusLine, page.prologue.headers, fileName);
}

}  // namespace vlrun
