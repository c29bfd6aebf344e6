#include "QuorlsMap/QuorlsMapKeyedDetail.h"

#include "QuorlsMap/QuorlsMapMessages.h"

namespace quorl {
namespace {

using platform::Append;
using platform::Concat;
using platform::Format;

// Both kinds of usage have these three, in this order.
template <typename Usage>
std::u16string_view UsageWord(Usage usage) {
  constexpr std::u16string_view kWords[] = {u"None", u"Optional", u"Required"};
  return kWords[static_cast<size_t>(usage)];
}

std::u16string DescribeRequest(const TKeyedDetail& detail) {
  std::u16string text =
      Format(uR"((KeyGroupName="%s", KeyName="%s")", detail.KeyGroupName, detail.KeyName);
  if (!detail.ContextValue.empty()) {
    text += Format(u"(Context=\"%s\" Context Usage=\"%s\")", detail.ContextValue,
                   UsageWord(detail.ContextUsage));
  }
  if (!detail.UserNameValue.empty()) {
    text += Format(u"(UserName=\"%s\" UserName Usage=\"%s\")", detail.UserNameValue,
                   UsageWord(detail.UserNameUsage));
  }
  return text + u')';
}

std::u16string Note(std::u16string_view test, bool used) {
  return used ? Concat(u"[@", test, u']')
              : Concat(u" (", test, u' ', msg::kRequestedButNotUsed, u')');
}

std::u16string DescribeEntry(const TKeyedDetail& detail) {
  std::u16string text =
      Format(uR"(/%s/KeyGroups/KeyGroup[@name="%s"]/Keys/%s[@name="%s"] )", kKeyboxRootName,
             detail.KeyGroupName, KeyEntryNames(detail.KeyType).element, detail.KeyName);
  if (detail.ContextUsage != TContextUsage::cxNone) {
    text +=
        Note(Concat(kContextAttributeID, u"=\"", detail.ContextValue, u'"'), detail.ContextUsed);
  }
  if (detail.UserNameUsage != TUserNameUsage::usrNone) {
    text += Note(Concat(u"username=", detail.UserNameValue), detail.UserNameUsed);
  }
  return text;
}

std::u16string DescribeTempKey(std::optional<int> index) {
  std::u16string text = u"TempKey[";
  if (index) Append(text, *index);
  return text + u']';
}

}  // namespace

TKeyEntryNames KeyEntryNames(TQuorlKeyType type) {
  constexpr TKeyEntryNames kNames[] = {
      {u"Key2File", u"filename"}, {u"Key2Folder", u"folder"}, {u"Key2Value", u"value"}};
  return kNames[static_cast<size_t>(type)];
}

std::u16string TKeyedDetail::KeyDesc() const {
  if (KeyBoxUsed == TKeyboxUsed::kuTemp) return DescribeTempKey(tempKeyIndex);
  if (KeyBoxUsed != TKeyboxUsed::kuNone) return DescribeEntry(*this);
  return CallingMethod.empty() ? std::u16string() : DescribeRequest(*this);
}

}  // namespace quorl
