// Builds UTF-16 text from pieces.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// One piece: a text, a character, or an integer, which is written in decimal. It may view its
// source, so it lives only as an argument.
class TextPiece {
 public:
  TextPiece(std::u16string_view text) : fText(text) {}
  TextPiece(const std::u16string& text) : fText(text) {}
  TextPiece(const char16_t* text) : fText(text) {}
  TextPiece(char16_t c);
  template <std::signed_integral Int>
  TextPiece(Int value) {
    const auto bits = static_cast<uint64_t>(static_cast<int64_t>(value));
    SetNumber(value < 0 ? 0 - bits : bits, value < 0);
  }
  template <std::unsigned_integral Int>
  TextPiece(Int value) {
    SetNumber(value, false);
  }
  TextPiece(bool) = delete;
  TextPiece(char) = delete;
  TextPiece(const TextPiece&) = delete;
  TextPiece& operator=(const TextPiece&) = delete;

  std::u16string_view Text() const { return fText; }

 private:
  void SetNumber(uint64_t magnitude, bool negative);

  std::array<char16_t, 20> fDigits;
  std::u16string_view fText;
};

void AppendPieces(std::u16string& text, std::initializer_list<TextPiece> pieces);
std::u16string FormatPieces(std::u16string_view format, std::initializer_list<TextPiece> pieces);

// Appends the pieces, none of which may view `text` itself.
template <typename... Pieces>
void Append(std::u16string& text, const Pieces&... pieces) {
  AppendPieces(text, {pieces...});
}

// The pieces one after another: Concat(u"slot ", 7) is "slot 7".
template <typename... Pieces>
std::u16string Concat(const Pieces&... pieces) {
  std::u16string text;
  AppendPieces(text, {pieces...});
  return text;
}

// `format` with each "%s" or "%d" replaced by the next piece, and "%%" by "%". Raises EConvertError
// for any other "%", and when the pieces run out.
template <typename... Pieces>
std::u16string Format(std::u16string_view format, const Pieces&... pieces) {
  return FormatPieces(format, {pieces...});
}

}  // namespace platform
