// Turns a request body into the [Form Literal] and [Form File] sections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Text.h"
#include "vlrun/runUtilBody.h"
#include "vlrun/runUtilUploads.h"

namespace vlrun {

struct FormRequest {
  std::u16string_view contentType;
  std::u16string_view pageID;
  std::u16string_view runnerID;
  int64_t maxUploadBytes = 0;  // of a multipart body; no limit when 0 or less
  // Left free in the text, for what is to be put around it without a copy of it.
  size_t room = 0;
};

// A request must not be handed on when it is `tooSlow`, `notSaved`, or `tooBig` with `jsonAnswer`.
// It then has no text and no files.
struct Form {
  std::u16string text;      // every line ends in CR LF; empty without a body
  bool jsonAnswer = false;  // the body is multipart, and its page takes system messages as JSON
  bool tooBig = false;      // its files are then saved empty, but listed with their real sizes
  bool tooSlow = false;     // the time limit passed, or the body was cut short
  bool notSaved = false;    // a file could not be saved; the reason is in the log
  UploadedFiles files;
};

// Whether a body of this type is decoded as an upload, under the limits on size and time.
bool IsMultiPart(std::u16string_view contentType);

// Reads the body to its end, in time linear in its length. Uploaded files go to disk as they
// arrive. The text is made in one piece of memory, of its length and the room asked for. While it
// is made, the body (of a multipart body, its fields) and the text are held, and beside them only
// pieces of the body's text of 64 KiB and a few characters, and of JSON one bit for each array or
// object around: a quarter of the body's length is left for how it was read. Each uploaded file
// adds its name and its line, held beside the text as well: for a file of a few bytes, several
// times its part of the body, which only the time limit bounds. An unforeseen failure is logged
// and gives the one field "errors=QEx997".
Form ExpandVars(RequestBody& body, const FormRequest& request);

// The length of the first piece of `ansi`, text of `codePage` that may hold URL escapes, which
// decodes on its own, URL-decoded or not, as it does within the whole: at least `least` bytes, or
// all of `ansi` when it is shorter, and at most a few characters more. It ends after a whole
// character, and neither within an escape nor before one that continues a character of UTF-8
// that escapes have begun.
size_t DecodablePieceLength(std::string_view ansi, size_t least,
                            const platform::CodePage& codePage);

}  // namespace vlrun
