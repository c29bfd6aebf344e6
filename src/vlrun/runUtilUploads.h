// The upload folder and the temporary files in it. The functions are safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlrun {

// How long a multipart body may take to arrive and to be decoded; 0 until it is set.
int32_t UploadTimeoutMS();
void SetUploadTimeoutMS(int32_t milliseconds);

// Reads the runner's upload folder and tries it out, once for the process. When it cannot be
// written, uploads go to the temporary folder.
void SetUploadTempFilePath(std::u16string_view runnerID);

// The last failure of that trial; empty when there was none.
std::u16string GetUploadFolderErrors();

// Creates an empty file in the upload folder, never in place of another, and returns its full name.
// That ends in as much of the client's file name as is safe. Raises when it cannot be created.
std::u16string MakeUploadTempFileName(std::u16string_view runnerID,
                                      std::u16string_view clientFileName);

// The temporary files of one request. They are removed with this object unless Keep was called.
class UploadedFiles {
 public:
  UploadedFiles() = default;
  UploadedFiles(UploadedFiles&& other) noexcept;
  UploadedFiles& operator=(UploadedFiles&& other) noexcept;
  ~UploadedFiles();

  void Add(std::u16string fileName);
  const std::vector<std::u16string>& Names() const { return fNames; }

  // The request has been handed on: the files are now the application's to delete.
  void Keep() { fNames.clear(); }

 private:
  std::vector<std::u16string> fNames;
};

// A step of FinalizeRunUtil.
void FinalizeUploads();

}  // namespace vlrun
