// Dates on a machine whose month names are not English.
#include <chrono>

#include "Configured.h"
#include "services/vlutil_QuorlsMapCover.h"
#include "services/webSysMsg.h"

namespace {

bool inGermany = false;

}  // namespace

// The linker puts the second in the place of the first; see CMakeLists.txt.
std::u16string SystemMonthName(std::chrono::month month) asm("__real_" MONTH_NAME);
std::u16string TestMonthName(std::chrono::month month) asm("__wrap_" MONTH_NAME);

std::u16string TestMonthName(std::chrono::month month) {
  return inGermany && month == std::chrono::October ? u"Okt" : SystemMonthName(month);
}

namespace {

using namespace services;
using testing::HasSubstr;

class GermanLocale : public test::Configured {
 protected:
  GermanLocale() { inGermany = true; }
  ~GermanLocale() override { inGermany = false; }
};

TEST_F(GermanLocale, ShowsInPagesButNotInCoverFiles) {
  const std::u16string file = CoverPageInfoFileName(u"demo");
  SetCoverPageInfo(file, platform::EncodeDateTime({2024, 10, 5, 13, 7, 9}), u"15", u"", false);
  EXPECT_THAT(test::ReadBytes(file), HasSubstr("05-Oct-2024 13:07:09"));

  const auto page = RunnerSysMessageResponse(CoverSituation(GetCoverPageInfo(u"demo")), {u"demo"});
  EXPECT_THAT(platform::Utf8(page.body), HasSubstr("05-Okt-2024 13:07:09"));
  EXPECT_THAT(platform::Utf8(page.headerLines), HasSubstr("05-Okt-2024 13:07:09"));
}

}  // namespace
