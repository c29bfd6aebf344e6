// Decodes a multipart form, within the limits on uploads.
#pragma once

#include <cstdint>
#include <optional>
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

// The "name=value" of each field, in UTF-8, since that takes less room, one after another. While
// they are short they are held in a string; once they outgrow one step of commit, in room that is
// committed as it fills, so that no field is ever held twice, nor in room for twice its length,
// while it is read. So a form of many short fields takes little more room than their bytes, and no
// field is an allocation of its own.
class MultiPartFields {
 public:
  MultiPartFields() = default;
  // `mostLength` is what the body leaves room for.
  explicit MultiPartFields(uint64_t mostLength) : fMostLength(mostLength) {}

  // A field is begun, appended to, and then ended. One that is not ended is none of them, and no
  // field is begun after it.
  void Begin(std::string_view name);
  void Append(std::string_view bytes);
  void End() { fEnds.push_back(Bytes().size()); }

  size_t Count() const { return fEnds.size(); }
  std::string_view operator[](size_t index) const;
  // Gives up the bytes.
  void Release();

 private:
  std::string_view Bytes() const { return fLong ? fLong->View() : std::string_view(fShort); }

  uint64_t fMostLength = 0;
  std::string fShort;
  std::optional<platform::ReservedBuffer> fLong;
  std::vector<size_t> fEnds;  // of each field that has ended
};

// The texts are as the client sent them; they have yet to be made into lines.
struct MultiPartForm {
  MultiPartFields fields;
  // The [Form File] section: its head, and a line "name=[temporary file] size type [client's name]"
  // for each file; empty without files.
  std::u16string fileSection;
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
