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
  std::u16string source;  // made into `name`, and to go once it has been sent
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

// The text of `from`, from its position on, a piece at a time, as it is and in UTF-8. UTF-8 that is
// broken becomes "?", as it does when such a file is loaded. Next raises EReadError.
class TextPieces {
 public:
  TextPieces(platform::FileStream& from, Encoding encoding) : fFrom(from), fEncoding(encoding) {}

  // False after the last piece.
  bool Next() {
    if (fLast) return false;
    fBytes.erase(0, fWhole);
    const size_t count = fFrom.Read(fBuffer.data(), fBuffer.size());
    fLast = count == 0;
    fBytes.append(fBuffer, 0, count);
    fWhole = fLast ? fBytes.size() : WholeCharacters(fBytes, fEncoding);
    const std::string_view whole = Bytes();
    fUtf8 = fEncoding == Encoding::Utf16 ? platform::Utf8(platform::Utf16FromBytes(whole))
                                         : platform::Utf8(platform::Utf16(whole, u'?'));
    return true;
  }
  std::string_view Bytes() const { return std::string_view(fBytes).substr(0, fWhole); }
  std::string& Utf8() { return fUtf8; }

 private:
  platform::FileStream& fFrom;
  const Encoding fEncoding;
  std::string fBuffer = std::string(kTextPiece, '\0');
  std::string fBytes;
  size_t fWhole = 0;
  std::string fUtf8;
  bool fLast = false;
};

// Hands `take` each piece until it says false.
void ForEachPieceAsUtf8(platform::FileStream& from, Encoding encoding,
                        const std::function<bool(std::string_view, std::string_view)>& take) {
  for (TextPieces pieces(from, encoding); pieces.Next();) {
    if (!take(pieces.Bytes(), pieces.Utf8())) return;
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
    RemoveSpentFile(toFile);
    throw;
  }
}

// The UTF-8 of a text file, made while it goes out. The file is deleted with this.
class ConvertedText final : public PiecedContent {
 public:
  ConvertedText(std::unique_ptr<platform::FileStream> from, Encoding encoding,
                std::u16string fileName)
      : fFrom(std::move(from)), fPieces(*fFrom, encoding), fFileName(std::move(fileName)) {}
  ConvertedText(const ConvertedText&) = delete;
  ConvertedText& operator=(const ConvertedText&) = delete;
  ~ConvertedText() override {
    fFrom.reset();
    RemoveSpentFile(fFileName);
  }

  std::string NextPiece() override {
    while (fPieces.Next()) {
      if (!fPieces.Utf8().empty()) return std::move(fPieces.Utf8());
    }
    return {};
  }

 private:
  std::unique_ptr<platform::FileStream> fFrom;
  TextPieces fPieces;
  std::u16string fFileName;
};

// What goes out of a reply's file: its bytes from an offset on, or its text made while it goes out.
// Neither when the file is missing or cannot be read.
struct Sendable {
  std::optional<BodyFile> file;
  std::unique_ptr<PiecedContent> text;
  uint64_t size = 0;  // of what goes out
  bool unreadable = false;

  bool IsMissing() const { return !file && !text; }
};

enum class Unmarked { Bytes, Text };

// The size of the UTF-8 of the text from the file's position on; the position stays.
uint64_t SizeAsUtf8(platform::FileStream& file, Encoding encoding) {
  const int64_t start = file.Position();
  uint64_t size = 0;
  ForEachPieceAsUtf8(file, encoding, [&size](std::string_view /*piece*/, std::string_view utf8) {
    size += utf8.size();
    return true;
  });
  file.SetPosition(start);
  return size;
}

// A byte-order mark says that the content is text, which goes out as UTF-8: a UTF-8 file from past
// its mark, any other text converted into `convertedFile`, after which `fileName` is deleted. Where
// `convertedFile` cannot be written (a full disk, or a name that another holds), the text is
// converted while it goes out. A file that cannot be read is logged and deleted, since nobody can
// use it.
Sendable SendableBody(std::u16string_view fileName, std::u16string_view convertedFile,
                      Unmarked unmarked, std::u16string_view className) {
  std::unique_ptr<platform::FileStream> file;
  std::optional<Encoding> conversion;
  uint64_t size = 0;
  try {
    file = brask::OpenIfPresent(fileName, platform::FileShare::Read);
    if (!file) return {};
    size = static_cast<uint64_t>(file->GetSize());
    std::string mark(brask::kUTF8BOM.size(), '\0');
    mark.resize(file->Read(mark.data(), mark.size()));

    if (brask::HasUTF8BOM(mark)) {
      constexpr auto kMarkSize = static_cast<uint32_t>(brask::kUTF8BOM.size());
      return {
          BodyFile{std::u16string(fileName), kMarkSize, size - kMarkSize}, {}, size - kMarkSize};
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
    if (!conversion) return {BodyFile{std::u16string(fileName), 0, size}, {}, size};

    const int64_t textStart = file->Position();
    try {
      BodyFile converted{std::u16string(convertedFile), 0,
                         WriteAsUtf8(*file, *conversion, convertedFile)};
      file.reset();
      // Held by another program, it can only go once the page has been sent.
      if (!platform::RemoveFile(fileName) && platform::FileExists(fileName)) {
        converted.source = fileName;
      }
      const uint64_t convertedSize = converted.size;
      return {std::move(converted), {}, convertedSize};
    } catch (const platform::EReadError&) {
      throw;
    } catch (const platform::EStreamError& error) {
      brask::LogMethodException(className, u"WriteAsUtf8", error);
      brask::LogWarning(Concat(u"Sent from memory, as its page cannot be written: ", fileName));
    }
    file->SetPosition(textStart);
    size = SizeAsUtf8(*file, *conversion);
  } catch (const platform::EStreamError& error) {
    brask::LogMethodException(className, u"SendableBody", error);
    file.reset();
    RemoveSpentFile(fileName);
    return {.unreadable = true};
  }
  return {{},
          std::make_unique<ConvertedText>(std::move(file), *conversion, std::u16string(fileName)),
          size};
}

// Whether the client would wait for content after these header lines.
bool PromisesContent(const TvlRunnerJob& job, int32_t status, std::string_view headers) {
  if (status == kStatusNotModified || job.IsHeadRequest()) return false;
  const std::u16string lines = Concat(platform::kCrLf, platform::Utf16(headers));
  const std::u16string_view value = brask::RightOfCI(u"\r\nContent-Length:", lines);
  return platform::ParseInt64(value.substr(0, value.find(u'\r'))).value_or(0) > 0;
}

void LogLeftInPlace(std::u16string_view fileName) {
  brask::LogWarning(Concat(u"Left in place, as it cannot be deleted: ", fileName));
}

// Of a file that ought to be gone.
void LogIfStill(std::u16string_view fileName) {
  if (platform::FileExists(fileName)) LogLeftInPlace(fileName);
}

}  // namespace

void RemoveSpentFile(std::u16string_view fileName) noexcept {
  try {
    if (!platform::RemoveFile(fileName)) LogIfStill(fileName);
  } catch (const std::bad_alloc&) {
    // Nothing may leave a destructor or a completion routine, and without memory there is no
    // logging either.
  }
}

SpentFiles::~SpentFiles() {
  try {
    if (sent && !sent->Close()) LogLeftInPlace(sentName);
  } catch (const std::bad_alloc&) {
    // As above.
  }
  if (!source.empty()) RemoveSpentFile(source);
}

std::u16string TVelmorRunner::ContentFileOf(const TvlRunnerJob& job) {
  return Concat(JobFileBase(job), services::kContentExtension);
}

void TVelmorRunner::LogMissingFile(std::u16string_view fileName) {
  brask::LogWarning(Concat(u"File not found: ", fileName));
}

// Of a file that was there, or that must be there.
void TVelmorRunner::LogUnopened(std::u16string_view fileName, uint32_t code,
                                std::u16string_view method) const {
  brask::LogError(Concat(u"ContentFilespec=", fileName));
  brask::LogMethodException(fClassName, method, platform::EOSError(code));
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
  RemoveSpentFile(prologueFile);

  const FirstLine first = SplitFirstLine(prologue);
  if (first.rest.starts_with(kCustomErrorMarker)) {
    RemoveSpentFile(contentFile);
    // The server takes the status alone.
    std::string_view customStatus = first.line;
    if (customStatus.starts_with(kStatusLeadIn)) customStatus.remove_prefix(kStatusLeadIn.size());
    SendCustomErrorSubstatus(answer, customStatus, first.rest.substr(kCustomErrorMarker.size()));
  } else if (first.rest.starts_with(kSendFileMarker)) {
    WriteSendFile(answer, first.line, first.rest);
  } else if (status == kStatusOk) {
    WriteBackByDisk(answer, StatusLine(status), prologue, contentFile);
  } else if (status == kStatusMoved && !first.ended) {
    RemoveSpentFile(contentFile);
    Redirect(answer, prologue);
  } else {
    WriteBackContent(answer, status, first.rest);
  }
}

void TVelmorRunner::WriteBackByDisk(Answer& answer, std::string_view status,
                                    std::string_view prologue, std::u16string_view contentFile) {
  std::string pageHead;
  if (prologue.empty()) {
    pageHead = "Content-Length: " + std::to_string(platform::FileSize(contentFile).value_or(0)) +
               "\r\nContent-Type: text/html\r\n\r\n";
  }
  const std::string statusLine =
      prologue.empty() ? StatusLine(kStatusOk) : PerfectHttpStatus(status);
  if (WriteBackFile(answer, {.status = statusLine,
                             .head = prologue.empty() ? std::string_view(pageHead) : prologue,
                             .file = contentFile,
                             .deleteAfter = answer.Job().FDeleteFileAfterSend,
                             .headKeepsLength = false})) {
    return;
  }
  const uint32_t code = platform::SystemErrorCode();
  if (platform::IsNotFoundError(code)) {
    brask::LogError(Concat(u"WriteBackByDisk: ContentFilespec not found: ", contentFile));
  } else {
    LogUnopened(contentFile, code, u"WriteBackByDisk");
    // Nobody can use it, as for a reply's text that cannot be read.
    if (answer.Job().FDeleteFileAfterSend) RemoveSpentFile(contentFile);
  }
  answer.End();
}

// Sent from the file, so that a client that reads slowly or not at all costs no copy of it.
void TVelmorRunner::WriteBackContent(Answer& answer, int32_t status, std::string_view headers) {
  const std::u16string contentFile = ContentFileOf(answer.Job());
  const std::string statusLine = StatusLine(status);
  Sendable body = SendableBody(contentFile, PageFileOf(answer.Job()), Unmarked::Bytes, fClassName);
  if (body.text) return WriteBackPieces(answer, statusLine, headers, std::move(body.text));
  if (body.file) {
    if (WriteBackFile(answer, {.status = statusLine,
                               .head = headers,
                               .file = body.file->name,
                               .offset = body.file->offset,
                               .source = body.file->source})) {
      return;
    }
    LogUnopened(body.file->name, platform::SystemErrorCode(), u"WriteBackContent");
    RemoveSpentFile(body.file->name);
    if (!body.file->source.empty()) RemoveSpentFile(body.file->source);
  } else if (!body.unreadable) {
    LogMissingFile(contentFile);
  }
  // Left open, `answer` gives 500.
  if (PromisesContent(answer.Job(), status, headers)) return;
  WriteBack(answer, statusLine, headers, {});
}

bool TVelmorRunner::WriteBackText(
    Answer& answer, std::u16string_view textFile,
    const std::function<services::HttpPrologue(uint64_t size)>& prologueFor) {
  Sendable body = SendableBody(textFile, PageFileOf(answer.Job()), Unmarked::Text, fClassName);
  if (body.IsMissing() && !body.unreadable) return false;
  if (body.text) {
    const services::HttpPrologue prologue = prologueFor(body.size);
    WriteBackPieces(answer, prologue.statusLine, prologue.headers, std::move(body.text));
    return true;
  }
  if (body.file) {
    const services::HttpPrologue prologue = prologueFor(body.size);
    if (WriteBackFile(answer, {.status = prologue.statusLine,
                               .head = prologue.headers,
                               .file = body.file->name,
                               .offset = body.file->offset,
                               .source = body.file->source})) {
      return true;
    }
    LogUnopened(body.file->name, platform::SystemErrorCode(), u"WriteBackText");
    RemoveSpentFile(body.file->name);
    if (!body.file->source.empty()) RemoveSpentFile(body.file->source);
  }
  // A file that is there but cannot be read holds no text, and the page goes out empty.
  const services::HttpPrologue empty = prologueFor(0);
  WriteBack(answer, empty.statusLine, empty.headers, {});
  return true;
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
      RemoveSpentFile(unused);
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
      RemoveSpentFile(ContentFileOf(answer.Job()));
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
    RemoveSpentFile(fileName);
    return WritePage(answer, page);
  }
  WriteBackByDisk(answer, page.prologue.statusLine, page.prologue.headers, fileName);
}

}  // namespace vlrun
