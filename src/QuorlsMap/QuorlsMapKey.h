// A key that is active on a map: the name of a keyed file, and the document for that file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "QuorlsMap/QuorlsMapDoc.h"
#include "QuorlsMap/QuorlsMapKeyedDetail.h"

namespace quorl {

class TQuorlKey : public TComponent {
 public:
  // Keys are made by their map. The document is not loaded; when its file is missing, its
  // LastError says so.
  TQuorlKey(const TQuorlsMap& owner, int keyIndex, std::u16string_view keyedFileName,
            std::u16string_view requiredRootNodeName, TKeyedDetail keyedDetail);

  int KeyIndex() const { return fKeyIndex; }
  const TKeyedDetail& KeyedDetail() const { return fKeyedDetail; }

  // For C:\a\b\f.xml the two folders are C:\a\b\ and C:\a\ (with their delimiters).
  const std::u16string& KeyedFileName() const { return fKeyedFileName; }
  std::u16string_view KeyedFilePath() const;
  std::u16string_view KeyedFilePathParentDir() const;
  const std::u16string& KeyedFileRootNodeName() const { return fKeyedFileRootNodeName; }
  bool KeyedFileExists() const;

  TQuorlXmlDoc& KeyedFile() const { return *fKeyedFile; }
  // Frees the present document. The new one must not be null.
  void SetKeyedFile(std::unique_ptr<TQuorlXmlDoc> document);
  const std::u16string& KeyedFileLastError() const { return fKeyedFile->LastError(); }

  // Writes the keyed file anew, with any folders that it lacks, and leaves the document alone.
  // Raises during an update, when the text is not XML, and when the file cannot be written.
  TOutcome CreateKeyedFileFromString(std::u16string_view fileContents) const;

 private:
  const TQuorlsMap& fQuorlsMap;
  int fKeyIndex;
  TKeyedDetail fKeyedDetail;
  std::u16string fKeyedFileName;
  std::u16string fKeyedFileRootNodeName;
  std::unique_ptr<TQuorlXmlDoc> fKeyedFile;
};

}  // namespace quorl
