// Requests with large bodies.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/Request.h"

namespace bench {

// The value of the last field of each body.
inline constexpr std::string_view kLastValue = "the-very-end";

// For demo:echo, with about `size` bytes of body. The multipart one is half fields and half a file.
vlhost::Request FormRequest(size_t size);
// A form value of escapes, whose text is a third of its size, sent without a claimed length.
vlhost::Request ChunkedEscapesRequest(size_t size);
// One field that is a picture as a data URL, which has no blank and nothing but escapes, letters
// and digits.
vlhost::Request EncodedFormRequest(size_t size);
vlhost::Request JsonRequest(size_t size);
vlhost::Request MultipartRequest(size_t size);
vlhost::Request XmlRequest(size_t size);

// Multipart bodies of about `size` bytes that are nearly all one text field, or one line before
// the first boundary.
vlhost::Request MultipartFieldRequest(size_t size);
vlhost::Request PreambleRequest(size_t size);

// Bodies of about `size` bytes whose request-file text is large or oddly made: a form value of
// UTF-8 text, a form value of CR bytes, a form "a&a&...", a form "&&&...", XML whose lines begin
// with
// "[", and plain text of CR bytes.
vlhost::Request Utf8FormRequest(size_t size);
vlhost::Request ReturnsFormRequest(size_t size);
vlhost::Request ShortFieldsRequest(size_t size);
vlhost::Request EmptyFieldsRequest(size_t size);
vlhost::Request BracketXmlRequest(size_t size);
vlhost::Request ReturnsTextRequest(size_t size);

// Bodies of about `size` bytes with no ASCII but their last field: text/plain of CJK text, a form
// value of é in UTF-8 as it stands, JSON that is one long string of CJK text, and JSON that is
// mostly blanks.
vlhost::Request CjkTextRequest(size_t size);
vlhost::Request RawFormRequest(size_t size);
vlhost::Request JsonStringRequest(size_t size);
vlhost::Request JsonBlanksRequest(size_t size);

// For demo:upload. The file is made up while it is read, and so takes no memory.
vlhost::Request UploadRequest(size_t fileSize);

}  // namespace bench
