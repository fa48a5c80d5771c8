#include "util/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarno::console {
namespace {

// A window title (or a server's reply) inside a line cannot retitle or recolour the terminal,
// move its cursor, or make the line look like two.
TEST(Console, ControlCharactersOfOutsideTextsAreWrittenEscaped) {
  Capture capture;
  const std::string title =
      "Inbox\x1b]0;owned\x07\x1b[2J\r\nfake line\xC2\x9B"
      "31m";
  out("📸 Focused app: firefox - " + title);
  err("❌ Failed: bad\xFF bytes\tand a tab");
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{"📸 Focused app: firefox - Inbox\\u{1b}]0;owned\\u{7}"
                                      "\\u{1b}[2J\\r\\nfake line\\u{9b}31m"}));
  EXPECT_EQ(capture.err_lines(),
            (std::vector<std::string>{"❌ Failed: bad\\xff bytes\\tand a tab"}));
  EXPECT_EQ(capture.out_text().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zarno::console
