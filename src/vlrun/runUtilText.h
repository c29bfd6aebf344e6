// Walks through text without copying it.
#pragma once

#include <string_view>

namespace vlrun {

// Calls `visit` with each piece of `text` between delimiters, the empty ones too: n delimiters give
// n + 1 pieces.
template <typename Char, typename Visit>
void ForEachPieceOf(std::basic_string_view<Char> text, std::basic_string_view<Char> delimiter,
                    Visit visit) {
  for (size_t end = 0; (end = text.find(delimiter)) != text.npos;) {
    visit(text.substr(0, end));
    text.remove_prefix(end + delimiter.size());
  }
  visit(text);
}

template <typename Visit>
void ForEachPiece(std::u16string_view text, std::u16string_view delimiter, Visit visit) {
  ForEachPieceOf(text, delimiter, visit);
}

template <typename Visit>
void ForEachPiece(std::string_view text, std::string_view delimiter, Visit visit) {
  ForEachPieceOf(text, delimiter, visit);
}

}  // namespace vlrun
