// What the tests of the configuration library share.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "QuorlsMap/QuorlsMapDoc.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "support/Fixtures.h"

namespace quorl {

using platform::Concat;
using platform::Utf8;
using enum TContextUsage;

// The text of the EQuorlException that `action` raises.
inline std::u16string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuorlException& error) {
    return platform::MessageOf(error);
  }
  return u"nothing was raised";
}

// A document with the root name R that never meets a file.
struct MemoryDoc : TQuorlXmlDoc {
  explicit MemoryDoc(std::string_view xml, std::u16string_view context = {})
      : TQuorlXmlDoc(u"", u"R", context, u"context") {
    ReadFromString(xml);
  }

  // Without line breaks, and with single quotes.
  std::string Text() const {
    std::string text = xml::XmlReplaceAll(TUtf8XmlDocument::WriteToString(), "\n", "");
    return xml::XmlReplaceAll(text, "\"", "'");
  }
};

}  // namespace quorl
