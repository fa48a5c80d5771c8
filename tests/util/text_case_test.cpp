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

// Protocol and desktop names: only A to Z change, so "İ" or a Latin-1 byte is never folded.
TEST(TextCase, AsciiFoldingTouchesOnlyTheLettersAToZ) {
  EXPECT_EQ(to_lower_ascii("HTTPS://Example.ORG/Ä \xC4\xB0 \xC9 @[]"),
            "https://example.org/Ä \xC4\xB0 \xC9 @[]");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"UTF-8", "utf-8", true},
      {"charset", "charse", false},
      {"\xC9", "\xE9", false},
      {"@", "`", false},
      {"[", "{", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equals_ascii_case_blind(c.a, c.b), c.equal) << c.a;
}

}  // namespace
}  // namespace zarno
