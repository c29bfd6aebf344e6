// Keeps text from outside within the place that it is put in. Safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace services {

// For HTML and XML, in an element or an attribute: &, <, > and both quotes become references.
std::u16string EscapeMarkup(std::u16string_view text);

bool IsJsonType(std::u16string_view contentType);

// For a page of that content type: JSON escapes for a JSON type, none for text/plain, and
// EscapeMarkup for any other, the empty one included.
std::u16string EscapeForContentType(std::u16string_view text, std::u16string_view contentType);

// CR becomes "%0D" and LF "%0A".
std::u16string EscapeLineBreaks(std::u16string_view text);
// The same, appended to `text`, which `piece` must not view.
void AppendEscapedLineBreaks(std::u16string& text, std::u16string_view piece);

// For one token of a text for the hub: as EscapeLineBreaks, and a caret before a blank becomes
// "%5E". The text is unchanged exactly when it can travel as it is.
std::u16string EscapeToken(std::u16string_view text);

}  // namespace services
