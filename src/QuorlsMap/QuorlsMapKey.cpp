#include "QuorlsMap/QuorlsMapKey.h"

#include <utility>

#include "Brask/ucSystem.h"
#include "QuorlsMap/QuorlsMap.h"
#include "QuorlsMap/QuorlsMapMessages.h"
#include "platform/Path.h"

namespace quorl {

TQuorlKey::TQuorlKey(const TQuorlsMap& owner, int keyIndex, std::u16string_view keyedFileName,
                     std::u16string_view requiredRootNodeName, TKeyedDetail keyedDetail)
    : TComponent(&owner),
      fQuorlsMap(owner),
      fKeyIndex(keyIndex),
      fKeyedDetail(std::move(keyedDetail)),
      fKeyedFileName(keyedFileName),
      fKeyedFileRootNodeName(requiredRootNodeName) {
  fKeyedDetail.KeyType = TQuorlKeyType::ktFile;
  SetKeyedFile(std::make_unique<TQuorlXmlDoc>(keyedFileName, requiredRootNodeName,
                                              fKeyedDetail.ContextValue, kContextAttributeID));
  fKeyedFile->SetXmlFormat(xml::xfReadable);
  fKeyedFile->RecordContent();
  if (!KeyedFileExists()) fKeyedFile->Fail(msg::kLocate, msg::kFileNotFound);
}

std::u16string_view TQuorlKey::KeyedFilePath() const { return platform::FolderOf(fKeyedFileName); }

std::u16string_view TQuorlKey::KeyedFilePathParentDir() const {
  return platform::FolderOf(platform::WithoutTrailingDelimiter(KeyedFilePath()));
}

bool TQuorlKey::KeyedFileExists() const { return platform::FileExists(fKeyedFileName); }

void TQuorlKey::SetKeyedFile(std::unique_ptr<TQuorlXmlDoc> document) {
  if (!document) throw platform::EAssertionFailed(u"A key needs a document");
  document->fQuorlKey = this;
  document->fQuorlsMap = &fQuorlsMap;
  fKeyedFile = std::move(document);
}

TOutcome TQuorlKey::CreateKeyedFileFromString(std::u16string_view fileContents) const {
  const TErrorDetailAllowedSet detail = fQuorlsMap.ErrorDetailAllowed();
  if (fKeyedFile->UpdateInProgress()) {
    constexpr std::u16string_view kMethod = u"CreateKeyedFileFromString";
    RaiseQuorlErrorFmt(msg::kNotDuringUpdate, {kMethod},
                       TErrorSource{kMethod, this}.LimitedTo(detail));
  }
  xml::TWideXmlDocument doc;
  doc.ReadFromString(fileContents);
  doc.SetXmlFormat(xml::xfReadable);

  if (!KeyedFilePath().empty() && !platform::CreateFolders(KeyedFilePath())) {
    const std::u16string systemError = brask::LastErrorText();
    return {
        platform::Format(msg::kKeyedFileFailure, msg::kCreate, fKeyedDetail.KeyDesc(),
                         platform::Concat(FileNameDetail(fKeyedFileName, detail),
                                          u": unable to create folders in path - ", systemError))};
  }
  doc.SaveToFile(fKeyedFileName);
  return {};
}

}  // namespace quorl
