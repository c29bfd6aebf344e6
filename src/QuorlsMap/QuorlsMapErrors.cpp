#include "QuorlsMap/QuorlsMapErrors.h"

#include "platform/Path.h"

namespace quorl {

using platform::Concat;

TErrorSource TErrorSource::LimitedTo(TErrorDetailAllowedSet detail) const {
  return {detail.edMethodNames ? methodName : std::u16string_view(),
          detail.edComponentNames ? component : nullptr};
}

std::u16string QuorlErrorText(std::u16string_view message, TErrorSource source) {
  if (source.methodName.empty()) return Concat(u"QM Error: ", message);
  if (source.component && !source.component->Name().empty()) {
    return Concat(source.component->Name(), u'.', source.methodName, u": ", message);
  }
  return Concat(u"Method \"", source.methodName, u"\" reports: ", message);
}

void RaiseQuorlError(std::u16string_view message, TErrorSource source) {
  throw EQuorlException(QuorlErrorText(message, source));
}

void RaiseQuorlErrorFmt(std::u16string_view format, std::initializer_list<platform::TextPiece> args,
                        TErrorSource source) {
  RaiseQuorlError(platform::FormatPieces(format, args), source);
}

std::u16string FileNameDetail(std::u16string_view fileName, TErrorDetailAllowedSet detail) {
  if (!detail.edFilePathsAndNames) {
    fileName = detail.edFileNames ? platform::FileNameOf(fileName) : std::u16string_view();
  }
  return fileName.empty() ? std::u16string() : Concat(u'"', fileName, u'"');
}

}  // namespace quorl
