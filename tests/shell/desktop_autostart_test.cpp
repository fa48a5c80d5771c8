#include "shell/desktop_autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "fixtures/temp_dir.h"
#include "testing/fake_folders.h"

namespace zarno::shell {
namespace {

namespace fs = std::filesystem;

// Folders whose configuration folder is `config`.
std::shared_ptr<const platform::Folders> config_in(const fs::path& config) {
  return std::make_shared<FakeFolders>(FakeFolders::Paths{.config_home = config});
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DesktopAutostart, EnableWritesTheEntryDisableRemovesIt) {
  testing::TempDir dir;
  DesktopAutostart autostart(config_in(dir.path()), "Zarno", "com.zarno.desktop",
                             "/opt/zarno/bin/zarno", {"--hidden"});
  const fs::path entry = dir / "autostart/Zarno.desktop";

  EXPECT_EQ(autostart.is_enabled().value(), false);
  auto missing = autostart.disable();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  ASSERT_TRUE(autostart.enable());
  ASSERT_TRUE(autostart.enable());  // a second time rewrites it
  EXPECT_EQ(read(entry),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zarno\n"
            "Comment=Zarno startup script\nExec=\"/opt/zarno/bin/zarno\" \"--hidden\"\n"
            "Icon=com.zarno.desktop\nStartupNotify=false\nTerminal=false\n");
  EXPECT_EQ(autostart.is_enabled().value(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "autostart"), fs::directory_iterator()), 1);

  // The user switched the entry off in the desktop's settings.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled().value(), true);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart.is_enabled().value(), false);
}

// Only an entry that a desktop would launch counts as enabled; enabling replaces whatever stands
// in its place.
TEST(DesktopAutostart, AnythingButAnEntryIsNotEnabledAndEnablingReplacesIt) {
  testing::TempDir dir;
  DesktopAutostart autostart(config_in(dir.path()), "Zarno", "com.zarno.desktop", "/usr/bin/zarno",
                             {"--hidden"});
  const fs::path entry = dir / "autostart/Zarno.desktop";
  struct Case {
    const char* name;
    std::string text;
    bool enabled;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"garbage", "\x01\x02 not a key file\n=\n", false},
      {"no group", "Type=Application\nExec=/usr/bin/zarno\n", false},
      {"another group only", "[Other]\nExec=/usr/bin/zarno\n", false},
      {"entry", "[Desktop Entry]\nExec=/usr/bin/zarno\n", true},
      {"spaced keys", "[Desktop Entry]\nHidden = true\n", false},
      {"switched off", "[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n", false},
      {"switched on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n", true},
      {"not a boolean", "[Desktop Entry]\nHidden=maybe\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(entry.parent_path());
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << c.text;
    auto enabled = autostart.is_enabled();
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_EQ(*enabled, c.enabled);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    EXPECT_TRUE(read(entry).starts_with("[Desktop Entry]\n"));
  }

  fs::remove(entry);
  fs::create_directories(entry / "inside");
  EXPECT_EQ(autostart.is_enabled().value(), false) << "a folder";
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(fs::is_regular_file(entry));
  EXPECT_EQ(autostart.is_enabled().value(), true);
}

TEST(DesktopAutostart, QuotesTheExecutablePath) {
  DesktopAutostart autostart(config_in({}), "Zarno", "com.zarno.desktop", "/home/a b/50%/x\"y$z\\w",
                             {"--hidden"});
  auto text = autostart.entry_text();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Exec=\"/home/a b/50%%/x\\\\\"y\\\\$z\\\\\\\\w\" \"--hidden\"\n"),
            std::string::npos)
      << *text;
  EXPECT_FALSE(
      DesktopAutostart(config_in({}), "Zarno", "com.zarno.desktop", "/bad\npath", {}).entry_text());
}

// The entry starts the installed program, also when a build is started from its build folder;
// only where none is installed does it start the running one.
TEST(DesktopAutostart, LaunchesTheInstalledProgramWhereThereIsOne) {
  testing::TempDir dir;
  const fs::path installed = dir.write("usr/bin/zarno", "#!/bin/sh\n");
  const fs::path running = "/home/dev/zarno/build/zarno";
  EXPECT_EQ(launched_program(installed, running), running) << "not executable";
  fs::permissions(installed, fs::perms(0755));
  EXPECT_EQ(launched_program(installed, running), installed);
  EXPECT_EQ(launched_program(installed, std::nullopt), installed);
  EXPECT_EQ(launched_program(dir / "usr/bin", running), running) << "a folder";
  EXPECT_EQ(launched_program(dir / "usr/local/bin/zarno", running), running) << "missing";
  EXPECT_EQ(launched_program(dir / "usr/local/bin/zarno", std::nullopt), fs::path());
}

TEST(DesktopAutostart, FailuresAreErrors) {
  testing::TempDir dir;
  auto folders = config_in(dir.path());
  dir.write("autostart", "a file where the folder belongs");
  DesktopAutostart autostart(folders, "Zarno", "com.zarno.desktop", "/usr/bin/zarno", {"--hidden"});
  EXPECT_FALSE(autostart.enable());
}

}  // namespace
}  // namespace zarno::shell
