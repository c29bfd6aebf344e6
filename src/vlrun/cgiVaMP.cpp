#include "vlrun/cgiVaMP.h"

#include <algorithm>

#include "Brask/ucString.h"
#include "platform/Format.h"
#include "vlrun/runUtilLines.h"
#include "vlrun/runUtilText.h"

namespace vlrun {

std::u16string BuildAcceptSection(std::u16string_view accept) {
  if (accept.empty()) return {};
  std::u16string items(accept);
  std::ranges::replace(items, u';', u',');

  std::u16string text = u"[Accept]\r\n";
  std::u16string types;
  ForEachPiece(items, u",", [&](std::u16string_view item) {
    if (item.find(u'=') != item.npos) {
      AppendLine(text, item);
      return;
    }
    const brask::Split halves = brask::SplitString(item, u" ");
    const std::u16string_view type = halves.found ? halves.right : item;
    if (!type.empty()) AppendLine(types, platform::Concat(type, u"=Yes"));
  });
  text += types;
  return text;
}

}  // namespace vlrun
