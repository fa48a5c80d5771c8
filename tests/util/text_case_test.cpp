#include "util/text_case.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

TEST(TextCase, LowerCasesWithFullUnicodeRulesWhateverTheLocale) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Zoom Meeting", "zoom meeting"},
      {"ÉCRAN Verrouillé", "écran verrouillé"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // dotted capital I keeps its dot
      {"ΣΟΦΙΑ", "σοφια"},
      {"Microsoft Teams – Ｍｅｅｔ", "microsoft teams – ｍｅｅｔ"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_unicode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zarno
