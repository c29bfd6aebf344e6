// Turns an application's reply files, or a situation, into the response.
#include <algorithm>
#include <cstring>
#include <functional>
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

// The bytes that the client gets of a file: those from `offset` on, of `size` in all.
struct BodyFile {
  std::u16string name;
  uint32_t offset = 0;
  uint64_t size = 0;
};

enum class Encoding { Utf8, Utf16 };

// The file is read a piece at a time, so that not even a large one is held in memory.
constexpr size_t kTextPiece = 65536;

// The bytes that a decoder can take of `bytes` without those that come after them.
size_t WholeCharacters(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Utf16) {
    size_t whole = bytes.size() & ~size_t{1};
    char16_t last = 0;
    if (whole > 0) std::memcpy(&last, bytes.data() + whole - 2, sizeof last);
    return whole > 0 && platform::IsHighSurrogate(last) ? whole - 2 : whole;
  }
  // A character has at most four bytes, and begins with the only byte that is no continuation.
  constexpr size_t kLongest = 4;
  for (size_t back = 1; back < kLongest && back <= bytes.size(); ++back) {
    const auto byte = static_cast<uint8_t>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

// Hands `take` each piece of the text of `from`, from its position on, as it is and in UTF-8,
// until `take` says false. UTF-8 that is broken becomes "?", as it does when such a file is loaded.
void ForEachPieceAsUtf8(platform::FileStream& from, Encoding encoding,
                        const std::function<bool(std::string_view, std::string_view)>& take) {
  std::string buffer(kTextPiece, '\0');
  std::string bytes;
  for (bool last = false; !last;) {
    const size_t count = from.Read(buffer.data(), buffer.size());
    last = count == 0;
    bytes.append(buffer, 0, count);
    const std::string_view whole =
        std::string_view(bytes).substr(0, last ? bytes.size() : WholeCharacters(bytes, encoding));
    const std::string utf8 = encoding == Encoding::Utf16
                                 ? platform::Utf8(platform::Utf16FromBytes(whole))
                                 : platform::Utf8(platform::Utf16(whole, u'?'));
    if (!take(whole, utf8)) return;
    bytes.erase(0, whole.size());
  }
}

bool IsUtf8(platform::FileStream& file) {
  bool is = true;
  ForEachPieceAsUtf8(file, Encoding::Utf8, [&is](std::string_view piece, std::string_view utf8) {
    return is = piece == utf8;
  });
  return is;
}

// The size of what was written.
uint64_t WriteAsUtf8(platform::FileStream& from, Encoding encoding, std::u16string_view toFile) {
  try {
    platform::FileStream to(toFile, platform::FileMode::Create, platform::FileShare::Read);
    uint64_t size = 0;
    ForEachPieceAsUtf8(from, encoding, [&](std::string_view /*piece*/, std::string_view utf8) {
      to.WriteBuffer(utf8);
      size += utf8.size();
      return true;
    });
    return size;
  } catch (const std::exception&) {
    platform::RemoveFile(toFile);
    throw;
  }
}

enum class Unmarked { Bytes, Text };

// Nothing when the file is missing. A byte-order mark says that the content is text, which goes out
// as UTF-8: a UTF-8 file from past its mark, any other text converted into `convertedFile`, after
// which `fileName` is deleted.
std::optional<BodyFile> SendableBody(std::u16string_view fileName,
                                     std::u16string_view convertedFile, Unmarked unmarked) {
  auto file = brask::OpenIfPresent(fileName, platform::FileShare::Read);
  if (!file) return std::nullopt;
  const auto size = static_cast<uint64_t>(file->GetSize());
  std::string mark(brask::kUTF8BOM.size(), '\0');
  mark.resize(file->Read(mark.data(), mark.size()));

  std::optional<Encoding> conversion;
  if (brask::HasUTF8BOM(mark)) {
    constexpr auto kMarkSize = static_cast<uint32_t>(brask::kUTF8BOM.size());
    return BodyFile{std::u16string(fileName), kMarkSize, size - kMarkSize};
  }
  if (brask::HasUTF16LEBOM(mark)) {
    file->SetPosition(std::ssize(brask::kUTF16LEBOM));
    conversion = Encoding::Utf16;
  } else if (unmarked == Unmarked::Text) {
    file->SetPosition(0);
    if (!IsUtf8(*file)) {
      file->SetPosition(0);
      conversion = Encoding::Utf8;
    }
  }
  if (!conversion) return BodyFile{std::u16string(fileName), 0, size};
  BodyFile converted{std::u16string(convertedFile), 0,
                     WriteAsUtf8(*file, *conversion, convertedFile)};
  file.reset();
  platform::RemoveFile(fileName);
  return converted;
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

void TVelmorRunner::LogMissingFile(std::u16string_view fileName) {
  brask::LogWarning(Concat(u"File not found: ", fileName));
}

// Not the job's content file, which an application may be writing at this very moment.
std::u16string TVelmorRunner::PageFileOf(const TvlRunnerJob& job) {
  return Concat(JobFileBase(job), u".page");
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
    WriteBackContent(answer, status, first.rest);
  }
}

// Sent from the file, so that a client that reads slowly or not at all costs no copy of it.
void TVelmorRunner::WriteBackContent(Answer& answer, int32_t status, std::string_view headers) {
  const std::u16string contentFile = ContentFileOf(answer.Job());
  const std::string statusLine = StatusLine(status);
  const std::optional<BodyFile> body =
      SendableBody(contentFile, PageFileOf(answer.Job()), Unmarked::Bytes);
  if (body && WriteBackFile(answer, statusLine, headers, body->name, body->offset,
                            /*deleteAfter=*/true)) {
    return;
  }
  LogMissingFile(contentFile);
  // Left open, `answer` gives 500.
  if (PromisesContent(answer.Job(), status, headers)) return;
  WriteBack(answer, statusLine, headers, {});
}

bool TVelmorRunner::WriteBackText(
    Answer& answer, std::u16string_view textFile,
    const std::function<services::HttpPrologue(uint64_t size)>& prologueFor) {
  std::optional<BodyFile> body;
  try {
    body = SendableBody(textFile, PageFileOf(answer.Job()), Unmarked::Text);
  } catch (const platform::EStreamError& error) {
    // A file that is there but cannot be read holds no text, and the page goes out empty.
    brask::LogMethodException(fClassName, u"WriteBackText", error);
    platform::RemoveFile(textFile);
    const services::HttpPrologue prologue = prologueFor(0);
    WriteBack(answer, prologue.statusLine, prologue.headers, {});
    return true;
  }
  if (!body) return false;
  const services::HttpPrologue prologue = prologueFor(body->size);
  return WriteBackFile(answer, prologue.statusLine, prologue.headers, body->name, body->offset,
                       /*deleteAfter=*/true);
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

// Through a file, as the server sends it.
void TVelmorRunner::TransmitPage(Answer& answer, const Page& page) {
  const std::u16string fileName = PageFileOf(answer.Job());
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
