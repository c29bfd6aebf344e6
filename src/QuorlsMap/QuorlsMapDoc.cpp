// The document's file: loading, saving and the update cycle.
#include "QuorlsMap/QuorlsMapDoc.h"

#include <utility>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/QM_UTF8StringUtils.h"
#include "Brask/ucFile.h"
#include "QuorlsMap/QuorlsMap.h"
#include "QuorlsMap/QuorlsMapMessages.h"

namespace quorl {
namespace {

using platform::Concat;
using platform::FileMode;
using platform::FileShare;
using platform::FileStream;
using platform::FileWriteTime;
using platform::MessageOf;

constexpr std::u16string_view kBeginUpdate = u"BeginUpdate";
constexpr std::u16string_view kEndUpdate = u"EndUpdate";

void LogMisuse(std::u16string_view methodName) { brask::LogInfo(u"cFn", methodName); }

// UTF-8 with its mark stands in where the text would not be read back as it is: ANSI lacks most
// characters, and unmarked UTF-8 passes for ANSI unless the declaration says otherwise.
std::string InExternalEncoding(const xml::TUtf8XmlDocument& doc) {
  const xml::TStringEncodingType encoding = doc.ExternalEncoding();
  const std::string text = doc.WriteToString();
  const std::string bytes = xml::EncodeText(text, encoding);
  const bool undeclared = encoding == xml::seUTF8 && !doc.DeclaresUtf8();
  const bool lossy = encoding == xml::seAnsi && xml::DecodeText(bytes, encoding) != text;
  if (undeclared || lossy) return std::string(brask::kUTF8BOM) + text;
  return std::string(xml::ByteOrderMarkToWrite(encoding)) + bytes;
}

// Raises with the reason when the content is of no use.
void RequireValid(const TOutcome& validation) {
  if (!validation) throw EQuorlException(validation.errorMsg);
}

void Overwrite(platform::Stream& file, std::string_view bytes) {
  file.SetPosition(0);
  file.WriteBuffer(bytes);
  file.SetSize(static_cast<int64_t>(bytes.size()));
}

// When the disk is full, the former bytes still fit where they were. Raises what stopped the
// writing; `restored` then says whether the former bytes are back.
void OverwriteOrRestore(platform::Stream& file, std::string_view bytes, std::string_view former,
                        bool& restored) {
  try {
    Overwrite(file, bytes);
  } catch (const std::exception&) {
    Overwrite(file, former);
    restored = true;
    throw;
  }
}

}  // namespace

std::unique_ptr<FileStream> OpenConfigurationFile(std::u16string_view fileName) {
  return brask::OpenIfPresent(fileName, FileShare::ReadWrite);
}

std::u16string FileFailureText(std::u16string_view action, std::u16string_view reason,
                               std::u16string_view fileName, TErrorDetailAllowedSet detail,
                               const TQuorlKey* key) {
  const std::u16string name = FileNameDetail(fileName, detail);
  const std::u16string why = Concat(reason, name.empty() ? u"" : u"\r\nFilename: ", name);
  if (!key) return platform::Format(msg::kFileFailure, action, why);
  return platform::Format(msg::kKeyedFileFailure, action, key->KeyedDetail().KeyDesc(), why);
}

TQuorlXmlDoc::TQuorlXmlDoc(std::u16string_view fileName, std::u16string_view requiredRootNodeName,
                           std::u16string_view contextDefault,
                           std::u16string_view contextAttributeID)
    : fFilePathAndName(fileName),
      fRequiredRootNodeName(requiredRootNodeName),
      fContextDefault(contextDefault),
      fContextAttributeID(contextAttributeID) {}

int TQuorlXmlDoc::KeyIndex() const { return fQuorlKey ? fQuorlKey->KeyIndex() : -1; }

TErrorDetailAllowedSet TQuorlXmlDoc::ApplicableDetail() const {
  return fQuorlsMap ? fQuorlsMap->ErrorDetailAllowed() : fErrorDetailAllowed;
}

TErrorSource TQuorlXmlDoc::Source(std::u16string_view methodName) const {
  return TErrorSource{methodName}.LimitedTo(ApplicableDetail());
}

bool TQuorlXmlDoc::Fail(std::u16string_view action, std::u16string_view reason) {
  fLastError = FileFailureText(action, reason, fFilePathAndName, ApplicableDetail(), fQuorlKey);
  return false;
}

void TQuorlXmlDoc::LoadFromFile(std::u16string_view /*fileName*/) {
  RaiseQuorlErrorFmt(msg::kUseOtherMethod, {u"LoadFromFile", u"LoadFile"}, Source(u"LoadFromFile"));
}

void TQuorlXmlDoc::SaveToFile(std::u16string_view /*fileName*/) {
  RaiseQuorlErrorFmt(msg::kUseOtherMethod, {u"SaveToFile", u"SaveFile"}, Source(u"SaveToFile"));
}

bool TQuorlXmlDoc::LoadFile() {
  fFileLoaded = false;
  fLastError.clear();
  RequireNoUpdate(u"LoadFile");
  // Taken first, so that a write during the reading counts as a change.
  const std::optional<platform::FileTime> age = FileWriteTime(fFilePathAndName);
  std::string bytes;
  try {
    if (const auto file = OpenConfigurationFile(fFilePathAndName)) {
      platform::MemoryStream stream(file->ReadToEnd());
      bytes = stream.Bytes();
      ReadValidContent(stream);
      fFileLoaded = true;
    } else {
      Fail(msg::kLoad, msg::kFileNotFound);
    }
  } catch (const std::exception& error) {
    Fail(msg::kLoad, MessageOf(error));
  }
  RecordContent(age, std::move(bytes));
  return fFileLoaded;
}

void TQuorlXmlDoc::ReadValidContent(platform::Stream& file) {
  fLast = {};
  LoadFromStream(file);
  RequireValid(ValidatesOK());
}

void TQuorlXmlDoc::PrepareToSave() {
  if (fDeleteEmptyNodesOnSave && Root()) {
    fLast = {};
    Root()->DeleteEmptyNodes();
  }
  RequireValid(ValidatesOK());
}

void TQuorlXmlDoc::RecordContent(std::optional<platform::FileTime> age, std::string bytes) {
  // The writer refuses a document without root when it is asked to check.
  const bool writable = Root() || !ParserWarnings();
  fLastLoadedOrSaved = {.age = age,
                        .bytes = std::move(bytes),
                        .content = writable ? TUtf8XmlDocument::WriteToString() : std::string()};
}

bool TQuorlXmlDoc::SaveFile() {
  fLastError.clear();
  RequireNoUpdate(u"SaveFile");
  if (!fFileLoaded) RaiseQuorlError(msg::kSaveBeforeLoad, Source(u"SaveFile"));
  try {
    PrepareToSave();
    TWideXmlDocument::SaveToFile(fFilePathAndName);
  } catch (const std::exception& error) {
    return Fail(msg::kSave, MessageOf(error));
  }
  RecordContent(FileWriteTime(fFilePathAndName),
                std::string(brask::kUTF8BOM) + TUtf8XmlDocument::WriteToString());
  return true;
}

bool TQuorlXmlDoc::HasChangedOnDisk() const {
  if (fFilePathAndName.empty()) return false;
  const std::optional<platform::FileTime> age = FileWriteTime(fFilePathAndName);
  return !age || age != fLastLoadedOrSaved.age;
}

std::unique_ptr<platform::Stream> TQuorlXmlDoc::OpenForUpdate() const {
  return std::make_unique<FileStream>(fFilePathAndName, FileMode::ReadWrite, FileShare::Read);
}

TQuorlXmlDoc::TBeginUpdateResult TQuorlXmlDoc::BeginUpdate() {
  fLastError.clear();
  if (UpdateInProgress()) {
    LogMisuse(kBeginUpdate);
    RaiseQuorlError(msg::kBeginTwice, Source(kBeginUpdate));
  }
  RequireUnchangedContent();

  std::u16string action(kBeginUpdate);
  bool reloaded = false;
  try {
    // The test comes after the lock, or a write between the two would be lost. It takes in the
    // bytes, because two writes within one tick of the clock get the same time stamp.
    auto file = OpenForUpdate();
    if (!fFileLoaded || HasChangedOnDisk() || file->ReadToEnd() != fLastLoadedOrSaved.bytes) {
      if (!LoadFile()) return {};
      reloaded = true;
    }
    fFileStreamForUpdate = std::move(file);
    if (reloaded && fQuorlKey && fQuorlsMap->OnKeyedFileReloaded) {
      platform::Append(action, u" (", msg::kErrorIn, u" OnKeyedFileReloaded)");
      fQuorlsMap->OnKeyedFileReloaded(*fQuorlKey);
    }
    return {.begun = true, .fileReloaded = reloaded};
  } catch (const std::exception& error) {
    fFileStreamForUpdate.reset();
    brask::LogException(error);
    return {.begun = Fail(action, MessageOf(error)), .fileReloaded = reloaded};
  }
}

bool TQuorlXmlDoc::EndUpdate() {
  if (!UpdateInProgress()) {
    LogMisuse(kEndUpdate);
    RaiseQuorlError(msg::kEndWithoutBegin, Source(kEndUpdate));
  }
  std::string bytes;
  bool restored = false;
  try {
    PrepareToSave();
    bytes = InExternalEncoding(*this);
    OverwriteOrRestore(*fFileStreamForUpdate, bytes, fLastLoadedOrSaved.bytes, restored);
  } catch (const std::exception& error) {
    CancelUpdate();
    // Writing the former bytes back gave the file a new time stamp, and that is no change.
    if (restored) RecordContent(FileWriteTime(fFilePathAndName), fLastLoadedOrSaved.bytes);
    return Fail(u"EndUpdate for", MessageOf(error));
  }
  // Windows may set the time stamp only as the file is closed.
  fFileStreamForUpdate.reset();
  RecordContent(FileWriteTime(fFilePathAndName), std::move(bytes));
  fLastError.clear();
  return true;
}

void TQuorlXmlDoc::CancelUpdate() {
  if (!UpdateInProgress()) RaiseQuorlError(msg::kCancelWithoutBegin, Source(u"CancelUpdate"));
  fFileStreamForUpdate.reset();
  fLast = {};
  ReadFromString(fLastLoadedOrSaved.content);
  // White space need not come through the parser as it was, and must not pass for a change.
  RecordContent(fLastLoadedOrSaved.age, fLastLoadedOrSaved.bytes);
}

void TQuorlXmlDoc::RequireNoUpdate(std::u16string_view methodName) const {
  if (!UpdateInProgress()) return;
  RaiseQuorlErrorFmt(msg::kNotDuringUpdate, {methodName}, Source(methodName));
}

void TQuorlXmlDoc::RequireUnchangedContent() const {
  if (TUtf8XmlDocument::WriteToString() == fLastLoadedOrSaved.content) return;
  LogMisuse(kBeginUpdate);
  brask::LogWarning(Concat(msg::kChangedBeforeBegin, u'·', WriteToString(), u" not same as ",
                           ContentBeforeChanges()));
  RaiseQuorlError(msg::kChangedBeforeBegin, Source(kBeginUpdate));
}

}  // namespace quorl
