#include "vlrun/runUtilMultiPart.h"

#include <chrono>
#include <optional>
#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucString.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "vlrun/runUtilLines.h"
#include "vlrun/runUtilMultiPartReader.h"

namespace vlrun {
namespace {

using platform::Concat;
using platform::FileMode;
using platform::FileShare;
using platform::FileStream;
using platform::Utf16;
using Clock = std::chrono::steady_clock;

constexpr std::u16string_view kDecoderName = u"CGiVarsExpandMultiPartForm";
// The room reserved for a long field of a body that claims no length; a longer one moves as it
// grows.
constexpr uint64_t kUnclaimedFieldRoom = uint64_t{1} << 32;

class FormDecoder {
 public:
  FormDecoder(RequestBody& body, std::string boundary, const UploadRules& rules)
      : fBody(body),
        fRules(rules),
        fReader(std::move(boundary), [this](std::string& bytes) { return Receive(bytes); }),
        fForm{.fields = MultiPartFields(body.LengthIsClaimed() ? body.ContentLength()
                                                               : kUnclaimedFieldRoom)},
        fDeadline(Clock::now() + std::chrono::milliseconds(UploadTimeoutMS())) {}

  MultiPartForm Run() && {
    JudgeSize();
    DecodeParts();
    DrainRequestBody();
    if (fForm.tooBig && !Refused()) EmptySavedFiles();
    if (!Refused()) return std::move(fForm);
    // The files that were written go with the decoder.
    return {.tooBig = fForm.tooBig,
            .tooSlow = fForm.tooSlow,
            .notSaved = fForm.notSaved,
            .refused = true};
  }

 private:
  bool Refused() const {
    return fForm.tooSlow || fForm.notSaved || (fForm.tooBig && fRules.stopWhenTooBig);
  }

  // The length of a chunked body grows as it is read, so this is asked after every piece.
  void JudgeSize() {
    const auto total = static_cast<int64_t>(fBody.ContentLength());
    if (fForm.tooBig || fRules.maxBytes <= 0 || total <= fRules.maxBytes) return;
    fForm.tooBig = true;
    brask::LogNote(platform::Format(u"%s: Too big. Total %d; UploadMaxFilesize %d", kDecoderName,
                                    total, fRules.maxBytes));
  }

  // The reader's source, which dries up once the request is refused or the reading has stopped.
  bool Receive(std::string& bytes) {
    if (Refused() || fStopped) return false;
    if (fBody.NextComesFromClient()) {
      if (RunsOutOfTime()) return false;
      brask::LogInfo(u"cbAvailable", Concat(fLastCount));
    }
    const size_t formerSize = bytes.size();
    const bool received = AppendNext(bytes);
    fLastCount = bytes.size() - formerSize;
    fForm.tooSlow = fBody.CutShort();
    JudgeSize();
    return received;
  }

  // The limit bounds the thread's time, the writing of the files as well as the waiting for the
  // client: a body of many small files costs more on the disk than on the wire. Should the request
  // be refused, its files must still be removed in time, and removing a file takes no longer than
  // creating it did. It is looked at before each read from the client, and between parts after a
  // file or so many fields, which cost too little to read the clock after each.
  bool TimeIsUp() const { return Clock::now() + fRemovalTime >= fDeadline; }

  // Refuses the request when the time is up.
  bool RunsOutOfTime() {
    if (!TimeIsUp()) return false;
    brask::LogWarning(u"W3017.");
    fForm.tooSlow = fStopped = true;
    return true;
  }

  // A field costs too little to read the clock after each: only after a file, or so many fields.
  bool ClockIsDue() {
    constexpr size_t kFieldsPerClockRead = 64;
    if (!fFileSinceClockRead && ++fFieldsSinceClockRead < kFieldsPerClockRead) return false;
    fFileSinceClockRead = false;
    fFieldsSinceClockRead = 0;
    return true;
  }

  // A body that has raised is of no further use.
  bool AppendNext(std::string& bytes) {
    try {
      return fBody.AppendNext(bytes);
    } catch (...) {
      fStopped = true;
      throw;
    }
  }

  void DecodeParts() {
    try {
      if (fReader.SkipBoundaryLine()) {
        while (!Refused() && DecodeBlock() && !(ClockIsDue() && RunsOutOfTime())) {
        }
      } else if (!Refused()) {
        brask::LogWarning(fBody.ContentLength() == 0 ? u"p is nil" : u"Boundary not found");
      }
    } catch (const std::exception& error) {
      brask::LogMethodException({}, kDecoderName, error);
    }
  }

  // Decodes one part. True when another follows.
  bool DecodeBlock() {
    const std::optional<PartHeaders> headers = fReader.ReadHeaders();
    if (!headers) return false;
    const bool complete = headers->fileName ? DecodeFile(*headers) : DecodeField(*headers);
    if (!complete && !Refused()) fForm.tooSlow = true;
    return complete && fReader.AnotherPartFollows();
  }

  bool DecodeField(const PartHeaders& headers) {
    fForm.fields.Begin(headers.name);
    if (!fReader.ReadData([&](std::string_view bytes) { fForm.fields.Append(bytes); })) {
      return false;
    }
    fForm.fields.End();
    return true;
  }

  bool DecodeFile(const PartHeaders& headers) {
    try {
      const std::u16string clientName = Utf16(*headers.fileName);
      std::optional<FileStream> file;
      uint64_t size = 0;
      const bool complete = fReader.ReadData([&](std::string_view bytes) {
        if (!file) CreateFile(file, clientName);
        if (!fForm.tooBig) {
          file->WriteBuffer(bytes);
          fFilledFiles = fForm.files.Names().size();
        }
        size += bytes.size();
      });
      if (complete && file) {
        if (fForm.fileSection.empty()) fForm.fileSection = u"[Form File]\r\n";
        AppendLine(fForm.fileSection, Concat(brask::ReplaceAllCI(Utf16(headers.name), u"=", u"%3D"),
                                             u"=[", fForm.files.Names().back(), u"] ", size, u' ',
                                             Utf16(headers.contentType), u" [", clientName, u']'));
      }
      return complete;
    } catch (const std::exception& error) {
      CannotSave(error);
      return false;
    }
  }

  // Counts what the time limit must keep in hand for removing the file again.
  void CreateFile(std::optional<FileStream>& file, std::u16string_view clientName) {
    const Clock::time_point start = Clock::now();
    fForm.files.Add(MakeUploadTempFileName(fRules.runnerID, clientName));
    file.emplace(fForm.files.Names().back(), FileMode::ReadWrite, FileShare::Read);
    fRemovalTime += Clock::now() - start;
    fFileSinceClockRead = true;
  }

  // A client that is still sending would not see the answer. One that sends too slowly to finish
  // within the time limit would hold the thread for as long as it liked, so it gets the answer
  // without the rest being read. A body that raises here has been read as far as it can be, and
  // the form stays as it was decoded, or refused.
  void DrainRequestBody() {
    try {
      std::string piece;
      while (Receive(piece)) piece.clear();
      while (!fStopped && !(fBody.NextComesFromClient() && TimeIsUp()) && AppendNext(piece)) {
        piece.clear();
      }
    } catch (const std::exception& error) {
      brask::LogMethodException({}, kDecoderName, error);
    }
  }

  // A chunked body may turn out too big after some of its files have been written. The files
  // after those were left empty already.
  void EmptySavedFiles() {
    try {
      for (size_t i = 0; i < fFilledFiles; ++i) {
        FileStream(fForm.files.Names()[i], FileMode::ReadWrite, FileShare::Read).SetSize(0);
      }
    } catch (const std::exception& error) {
      CannotSave(error);
    }
  }

  void CannotSave(const std::exception& error) {
    platform::CodeSite().SendException(error);
    fForm.notSaved = true;
  }

  RequestBody& fBody;
  UploadRules fRules;
  MultiPartReader fReader;
  MultiPartForm fForm;
  const Clock::time_point fDeadline;
  Clock::duration fRemovalTime{};  // that the files written so far took to create
  size_t fFilledFiles = 0;         // the first so many files have data
  size_t fLastCount = 0;
  bool fFileSinceClockRead = false;
  size_t fFieldsSinceClockRead = 0;
  bool fStopped = false;  // nothing more is read: the time is up, or the body raised
};

}  // namespace

void MultiPartFields::Begin(std::string_view name) {
  Append(name);
  Append("=");
}

std::string_view MultiPartFields::operator[](size_t index) const {
  const size_t start = index == 0 ? 0 : fEnds[index - 1];
  return Bytes().substr(start, fEnds[index] - start);
}

void MultiPartFields::Release() {
  std::string().swap(fShort);
  fLong.reset();
  std::vector<size_t>().swap(fEnds);
}

// A string that grows moves, and holds up to twice its length; so fields that have outgrown one
// step of commit go on in reserved room.
void MultiPartFields::Append(std::string_view bytes) {
  if (!fLong && fShort.size() + bytes.size() > platform::ReservedBuffer::kCommitStep) {
    // Made whole before it takes over, so that a commit that fails leaves the fields as they were.
    platform::ReservedBuffer room(fMostLength + fShort.size());
    room.Append(fShort);
    fLong.emplace(std::move(room));
    std::string().swap(fShort);
  }
  if (fLong) {
    fLong->Append(bytes);
  } else {
    fShort += bytes;
  }
}

MultiPartForm CGiVarsExpandMultiPartForm(RequestBody& body, std::string boundary,
                                         const UploadRules& rules) {
  return FormDecoder(body, std::move(boundary), rules).Run();
}

}  // namespace vlrun
