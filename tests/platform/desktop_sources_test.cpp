#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures/temp_dir.h"
#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/kwin_screen_source.h"
#include "platform/linux/kwin_window_source.h"

namespace zarno {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

using testing::read_file;

TEST(KwinRawImage, BothByteOrdersStrideAndFaults) {
  // Two pixels a row, one row, padded to 12 bytes: B G R A in ARGB32 words.
  const std::vector<uint8_t> bgra{10, 20, 30, 99, 40, 50, 60, 99, 0, 0, 0, 0};
  auto image = kwin_raw_to_rgba(bgra, 2, 1, 12, 6);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
  auto rgba = kwin_raw_to_rgba(bgra, 2, 1, 12, 17);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->pixels, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));

  EXPECT_FALSE(kwin_raw_to_rgba(bgra, 2, 2, 12, 6));   // shorter than two rows
  EXPECT_FALSE(kwin_raw_to_rgba(bgra, 4, 1, 12, 6));   // stride below width
  EXPECT_FALSE(kwin_raw_to_rgba(bgra, 2, 1, 12, 13));  // a format KWin does not send
  EXPECT_FALSE(kwin_raw_to_rgba({}, 0, 0, 0, 6));
}

TEST(KwinDesktopEntry, WrittenOnceWithTheScreenshotKey) {
  TempDir data;
  ScopedEnv env("XDG_DATA_HOME", data.path().c_str());
  auto path = ensure_kwin_desktop_entry("/opt/zarno/bin/zarno");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, data.path() / "applications" / "zarno.desktop");
  const std::string text = read_file(*path);
  EXPECT_NE(text.find("\nExec=/opt/zarno/bin/zarno\n"), std::string::npos);
  EXPECT_NE(text.find("\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"),
            std::string::npos);
  // A moved program rewrites it; a path the Exec key cannot carry plainly is refused.
  ASSERT_TRUE(ensure_kwin_desktop_entry("/usr/bin/zarno"));
  EXPECT_NE(read_file(*path).find("\nExec=/usr/bin/zarno\n"), std::string::npos);
  EXPECT_FALSE(ensure_kwin_desktop_entry("/home/a b/zarno"));
  EXPECT_FALSE(ensure_kwin_desktop_entry("/home/a/zarno %f"));
}

TEST(KwinFocusScript, CallsBackTheProgramOnBothPlasmaApis) {
  const std::string script = kwin_focus_script(":1.42");
  EXPECT_NE(script.find("var service = \":1.42\""), std::string::npos);
  for (const char* name : {"workspace.windowActivated", "workspace.activeWindow",
                           "workspace.clientActivated", "workspace.activeClient", "callDBus",
                           "captionChanged", "resourceClass", ".pid"}) {
    EXPECT_NE(script.find(name), std::string::npos) << name;
  }
}

TEST(GnomeExtension, TheFormTheShellReads) {
  EXPECT_EQ(gnome_shell_major("43.9"), 43);
  EXPECT_EQ(gnome_shell_major("45.beta"), 45);
  EXPECT_EQ(gnome_shell_major(""), 0);

  TempDir dir;
  auto legacy = install_gnome_extension(43, dir.path());
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(*legacy, dir.path() / kGnomeExtensionUuid);
  const std::string metadata = read_file(*legacy / "metadata.json");
  EXPECT_NE(metadata.find("\"uuid\": \"window-reporter@zarno.app\""), std::string::npos);
  EXPECT_NE(metadata.find("[\"43\", \"44\"]"), std::string::npos);
  const std::string legacy_js = read_file(*legacy / "extension.js");
  EXPECT_NE(legacy_js.find("imports.gi"), std::string::npos);
  EXPECT_NE(legacy_js.find("function init()"), std::string::npos);
  EXPECT_EQ(legacy_js.find("import "), std::string::npos);

  auto modern = install_gnome_extension(46, dir.path());
  ASSERT_TRUE(modern);
  EXPECT_NE(read_file(*modern / "metadata.json").find("\"46\""), std::string::npos);
  const std::string module = read_file(*modern / "extension.js");
  EXPECT_NE(module.find("export default class"), std::string::npos);
  EXPECT_EQ(module.find("imports.gi"), std::string::npos);
  for (const std::string& js : {legacy_js, module}) {
    EXPECT_NE(js.find("global.display.focus_window"), std::string::npos);
    EXPECT_NE(js.find("'/app/zarno/Shell'"), std::string::npos);
    EXPECT_NE(js.find("new Shell.Screenshot()"), std::string::npos);
  }
}

}  // namespace
}  // namespace zarno
