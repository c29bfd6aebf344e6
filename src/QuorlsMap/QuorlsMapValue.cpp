#include "QuorlsMap/QuorlsMapValue.h"

#include <charconv>
#include <iterator>

#include "Brask/QM_CodeSiteInterface.h"
#include "Brask/ucPos.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "xml/XmlTreeText.h"

namespace quorl {
namespace {

std::u16string ToText(const std::u16string& value) { return value; }
std::u16string ToText(bool value) { return std::u16string(brask::BoolToText(value)); }
std::u16string ToText(int32_t value) { return platform::Concat(value); }
std::u16string ToText(int64_t value) { return platform::Concat(value); }

std::u16string ToText(double value) {
  constexpr int kSignificantDigits = 15;
  char text[32];
  return {text,
          std::to_chars(text, std::end(text), value, std::chars_format::general, kSignificantDigits)
              .ptr};
}

std::optional<double> ParseFloat(std::u16string_view text) {
  return xml::XmlParseFloat(platform::Utf8(text));
}

std::optional<bool> ParseBool(std::u16string_view text) {
  if (brask::SameText(text, u"true")) return true;
  if (brask::SameText(text, u"false")) return false;
  if (const std::optional<double> number = ParseFloat(text)) return *number != 0;
  return std::nullopt;
}

template <typename T>
std::optional<TQuorlValue> AsValue(std::optional<T> parsed) {
  if (!parsed) return std::nullopt;
  return TQuorlValue(*parsed);
}

}  // namespace

std::u16string ValueToText(const TQuorlValue& value) {
  return std::visit([](const auto& held) { return ToText(held); }, value);
}

std::optional<TQuorlValue> ValueFromText(std::u16string_view text, const TQuorlValue& model) {
  if (std::holds_alternative<bool>(model)) return AsValue(ParseBool(text));
  if (std::holds_alternative<int32_t>(model)) return AsValue(platform::ParseInt(text));
  if (std::holds_alternative<int64_t>(model)) return AsValue(platform::ParseInt64(text));
  if (std::holds_alternative<double>(model)) return AsValue(ParseFloat(text));
  return std::u16string(text);
}

std::u16string_view ValueTypeName(const TQuorlValue& value) {
  constexpr std::u16string_view kNames[] = {u"String", u"Boolean", u"Integer", u"Int64", u"Double"};
  static_assert(std::size(kNames) == std::variant_size_v<TQuorlValue>);
  return kNames[value.index()];
}

}  // namespace quorl
