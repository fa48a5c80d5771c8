#include "util/desktop_entry.h"

#include <gtest/gtest.h>

#include "platform/linux/kwin_screen_source.h"

namespace zarno {
namespace {

TEST(DesktopEntry, ValuesAreEscapedSoNoValueAddsAKey) {
  EXPECT_EQ(render_desktop_entry({{"Name", "Zarno"}, {"Comment", "a\\b\nHidden=true\tc\rd"}}),
            "[Desktop Entry]\nName=Zarno\nComment=a\\\\b\\nHidden=true\\tc\\rd\n");
  struct Case {
    const char* arg;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/zarno", "\"/usr/bin/zarno\""},
      {"/home/a b/50%/x\"y$z`w\\v", "\"/home/a b/50%%/x\\\"y\\$z\\`w\\\\v\""},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_argument(c.arg).value_or(""), c.exec) << c.arg;
  for (const char* bad : {"/bad\npath", "/bad\x7fpath", "/bad\xffpath"})
    EXPECT_FALSE(exec_argument(bad).ok()) << bad;
}

// KWin grants screenshots to the entry it already knows: the text written stays byte for byte.
TEST(DesktopEntry, TheKwinEntryKeepsItsText) {
  EXPECT_EQ(
      kwin_desktop_entry_text("/opt/zarno/bin/zarno"),
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zarno\nComment=Zarno time tracker\n"
      "Exec=/opt/zarno/bin/zarno\nTerminal=false\nNoDisplay=true\n"
      "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n");
}

}  // namespace
}  // namespace zarno
