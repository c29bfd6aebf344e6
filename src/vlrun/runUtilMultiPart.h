// Decodes a multipart form, within the limits on uploads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ReservedBuffer.h"
#include "vlrun/runUtilBody.h"
#include "vlrun/runUtilUploads.h"

namespace vlrun {

struct UploadRules {
  std::u16string_view runnerID;
  int64_t maxBytes = 0;         // no limit when 0 or less
  bool stopWhenTooBig = false;  // otherwise the files of such a body are saved empty
};

// "name=value" of one field, in UTF-8, since that takes less room. A short field is a string of its
// own; a long one grows in room that is committed as it fills, so that it is never held twice, nor
// in room for twice its length, while it is read.
// A form may have many short fields, so this takes little more room than a string.
class MultiPartField {
 public:
  explicit MultiPartField(std::string_view name);

  // `mostLength` is what the body leaves room for.
  void Append(std::string_view bytes, uint64_t mostLength);
  std::string_view View() const;
  // Gives up the bytes.
  void Release();

 private:
  std::string fShort;
  std::unique_ptr<platform::ReservedBuffer> fLong;
};

// The texts are as the client sent them; they have yet to be made into lines.
struct MultiPartForm {
  std::vector<MultiPartField> fields;
  std::vector<std::u16string> fileEntries;  // "name=[temporary file] size type [client's name]"
  UploadedFiles files;
  bool tooBig = false;
  bool tooSlow = false;   // also when the body, or a part, lacks its end
  bool notSaved = false;  // a file could not be saved
  bool refused = false;   // for one of those reasons; there are then no fields and no files
};

// Reads the body to its end, unless the time limit passes or reading it raises. The limit counts
// from this call, and stops the decoding as well as the reading; a refused body leaves no file
// behind. A broken part ends the decoding, and the parts before it stay. `boundary` is as
// BoundaryOf gives it, and not empty.
MultiPartForm CGiVarsExpandMultiPartForm(RequestBody& body, std::string boundary,
                                         const UploadRules& rules);

}  // namespace vlrun
