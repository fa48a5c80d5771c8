#include <gtest/gtest.h>

#include "util/debug_quote.h"
#include "util/utf8.h"

namespace zarno {
namespace {

TEST(DebugQuote, EscapesLikeTheConsoleLinesShowThem) {
  struct Case {
    std::string in;
    const char* text;
    const char* path;
    const char* controls;  // escape_control_characters
  };
  const Case cases[] = {
      {"", "\"\"", "\"\"", ""},
      {"/home/ann/zarno.db", "\"/home/ann/zarno.db\"", "\"/home/ann/zarno.db\"",
       "/home/ann/zarno.db"},
      {"C:\\Users\\a", "\"C:\\\\Users\\\\a\"", "\"C:\\\\Users\\\\a\"", "C:\\Users\\a"},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \\\"hi\\\"\"", "say \"hi\""},
      {"it's", "\"it's\"", "\"it\\'s\"", "it's"},
      {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\"", "\"a\\tb\\nc\\rd\"", "a\\tb\\nc\\rd"},
      {std::string("nul\0x", 5), "\"nul\\0x\"", "\"nul\\0x\"", "nul\\0x"},
      {"esc\x1b", "\"esc\\u{1b}\"", "\"esc\\u{1b}\"", "esc\\u{1b}"},
      {"del\x7f csi\xC2\x9B", "\"del\\u{7f} csi\\u{9b}\"", "\"del\\u{7f} csi\\u{9b}\"",
       "del\\u{7f} csi\\u{9b}"},
      {"caf\xC3\xA9 \xE2\x9C\x85", "\"caf\xC3\xA9 \xE2\x9C\x85\"", "\"caf\xC3\xA9 \xE2\x9C\x85\"",
       "caf\xC3\xA9 \xE2\x9C\x85"},
      {"bad\xFF", "\"bad\\xff\"", "\"bad\\xff\"", "bad\\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_quote(c.in), c.text);
    EXPECT_EQ(debug_quote_path(c.in), c.path);
    EXPECT_EQ(escape_control_characters(c.in), c.controls);
  }
}

TEST(Utf8, ValidatesAndRepairsByMaximalSubparts) {
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x9C\x85 \xF0\x9F\x93\xB8"));
  for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x9C", "\x80"})
    EXPECT_FALSE(is_valid_utf8(bad));
  EXPECT_EQ(utf8_lossy("a\xE2\x9C" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("ok\xE2\x9C\x85"), "ok\xE2\x9C\x85");
}

TEST(Utf8, CountsAndCutsInUtf16Units) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x93\xB8z";  // a, e-acute, camera (2 units), z
  EXPECT_EQ(utf16_length(s), 5u);
  EXPECT_EQ(truncate_utf16(s, 2), "a\xC3\xA9");
  EXPECT_EQ(truncate_utf16(s, 3), "a\xC3\xA9");  // never half a surrogate pair
  EXPECT_EQ(truncate_utf16(s, 4), "a\xC3\xA9\xF0\x9F\x93\xB8");
  EXPECT_EQ(truncate_utf16(s, 99), s);
}

}  // namespace
}  // namespace zarno
