#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "fixtures/temp_dir.h"
#include "platform/linux/desktop_view.h"
#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/kwin_screen_source.h"
#include "platform/linux/kwin_window_source.h"
#include "platform/linux/xdg_folders.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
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
  TempDir data, system;
  ScopedEnv env("XDG_DATA_HOME", data.path().c_str());
  ScopedEnv dirs("XDG_DATA_DIRS", system.path().c_str());  // no system entry, installed or not
  auto path = ensure_kwin_desktop_entry(XdgFolders(), "/opt/zarno/bin/zarno");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, data.path() / "applications" / "zarno.desktop");
  const std::string text = read_file(*path);
  EXPECT_NE(text.find("\nExec=/opt/zarno/bin/zarno\n"), std::string::npos);
  EXPECT_NE(text.find("\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"),
            std::string::npos);
  // A moved program rewrites it; a path the Exec key cannot carry plainly is refused.
  ASSERT_TRUE(ensure_kwin_desktop_entry(XdgFolders(), "/usr/bin/zarno"));
  EXPECT_NE(read_file(*path).find("\nExec=/usr/bin/zarno\n"), std::string::npos);
  EXPECT_FALSE(ensure_kwin_desktop_entry(XdgFolders(), "/home/a b/zarno"));
  EXPECT_FALSE(ensure_kwin_desktop_entry(XdgFolders(), "/home/a/zarno %f"));
}

// The installed program's entry names it for KWin: the user's own entry is then neither needed nor
// written, and one written for the same program before it was installed goes.
TEST(KwinDesktopEntry, TheInstalledProgramsSystemEntryServesInsteadOfTheUsersOwn) {
  TempDir tmp;
  const fs::path program = tmp.write("usr/bin/zarno", "");
  fs::create_symlink(program, tmp / "zarno-link");
  const std::string grants = "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
  struct Case {
    const char* name;
    std::string entry;  // empty: none
    bool serves;
  };
  const Case cases[] = {
      {"the installed entry", "[Desktop Entry]\nExec=" + program.string() + "\n" + grants, true},
      {"a list of interfaces, a quoted path with arguments",
       "[Desktop Entry]\nExec=\"" + program.string() +
           "\" --hidden\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot, "
           "org.kde.KWin.ScreenShot2\n",
       true},
      {"a link to the program",
       "[Desktop Entry]\nExec=" + (tmp / "zarno-link").string() + "\n" + grants, true},
      {"no entry", "", false},
      {"another program", "[Desktop Entry]\nExec=/usr/bin/true\n" + grants, false},
      {"found on PATH only", "[Desktop Entry]\nExec=zarno\n" + grants, false},
      {"without the key", "[Desktop Entry]\nExec=" + program.string() + "\n", false},
      {"another interface",
       "[Desktop Entry]\nExec=" + program.string() +
           "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2x\n",
       false},
      {"hidden", "[Desktop Entry]\nHidden=true\nExec=" + program.string() + "\n" + grants, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data, system;
    ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
    // An empty part and a relative one are no folders; the first folder has no entry.
    const std::string dirs =
        ":relative:" + (system / "first").string() + ":" + system.path().string();
    ScopedEnv data_dirs("XDG_DATA_DIRS", dirs.c_str());
    const fs::path installed = system / "applications" / "com.zarno.desktop.desktop";
    if (!c.entry.empty()) system.write("applications/com.zarno.desktop.desktop", c.entry);
    // What an earlier run of the same program wrote.
    const fs::path own = data / "applications" / "zarno.desktop";
    data.write("applications/zarno.desktop", kwin_desktop_entry_text(program));

    auto entry = ensure_kwin_desktop_entry(XdgFolders(), program);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(*entry, c.serves ? installed : own);
    EXPECT_EQ(fs::exists(own), !c.serves);
  }
  // A user's entry that is not the one for this program stays where the system's serves.
  TempDir data, system;
  ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", system.path().c_str());
  system.write("applications/com.zarno.desktop.desktop",
               "[Desktop Entry]\nExec=" + program.string() + "\n" + grants);
  const fs::path other =
      data.write("applications/zarno.desktop", kwin_desktop_entry_text("/opt/z"));
  ASSERT_TRUE(ensure_kwin_desktop_entry(XdgFolders(), program));
  EXPECT_TRUE(fs::exists(other));
}

TEST(KwinFocusScript, CallsBackTheProgramOnBothPlasmaApis) {
  const std::string script = kwin_focus_script(":1.42", "s3cr3t");
  EXPECT_NE(script.find("var service = \":1.42\""), std::string::npos);
  EXPECT_NE(script.find("var secret = \"s3cr3t\""), std::string::npos);
  // Every report carries the secret.
  size_t calls = 0;
  for (size_t at = script.find("callDBus("); at != std::string::npos;
       at = script.find("callDBus(", at + 1)) {
    ++calls;
    EXPECT_NE(script.substr(at, 120).find("\"Activated\", secret,"), std::string::npos)
        << script.substr(at, 120);
  }
  EXPECT_EQ(calls, 2u);
  for (const char* name : {"workspace.windowActivated", "workspace.activeWindow",
                           "workspace.clientActivated", "workspace.activeClient", "callDBus",
                           "captionChanged", "resourceClass", ".pid"}) {
    EXPECT_NE(script.find(name), std::string::npos) << name;
  }
  // The one-off view script's report opens with the secret as well.
  const std::string view = kwin_view_script(":1.42", "s3cr3t");
  EXPECT_NE(view.find(R"(callDBus(":1.42", "/app/zarno/KWinFocus", "app.zarno.KWinFocus", "View", "s3cr3t",)"),
            std::string::npos)
      << view;
}

TEST(KwinFocusScript, AStartRemovesOnlyWhatDeadRunsLeft) {
  // A pid no process has: a child that has ended and been waited for.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  TempDir run;
  const std::string gone = fmt::format("zarno-focus-{}-0", dead);
  const std::string gone_view = fmt::format("zarno-view-{}-2", dead);
  const std::string alive = fmt::format("zarno-focus-{}-3", ::getppid());
  const std::string own = fmt::format("zarno-focus-{}-1", ::getpid());
  for (const std::string& name : {gone + ".js", gone + ".loaded", gone_view + ".js",
                                  alive + ".loaded", own + ".js",
                                  std::string("zarno-focus-x-1.js"), std::string("other.js")})
    run.write(name, "");
  remove_stale_kwin_scripts(run.path());
  EXPECT_FALSE(fs::exists(run.path() / (gone + ".js")));
  EXPECT_FALSE(fs::exists(run.path() / (gone + ".loaded")));
  EXPECT_FALSE(fs::exists(run.path() / (gone_view + ".js")));
  for (const std::string& kept : {alive + ".loaded", own + ".js", std::string("zarno-focus-x-1.js"),
                                  std::string("other.js")})
    EXPECT_TRUE(fs::exists(run.path() / kept)) << kept;
}

// The view script's report: the screen is named only where there are several, the others come
// topmost first, and no window in front is an empty view.
TEST(DesktopView, ScreenOnlyAmongSeveralOthersTopmostFirst) {
  const std::string others =
      R"("others":[{"caption":"deploy.env - editor","resource_class":"kate","pid":"0","stacking":2},)"
      R"({"caption":"notes","resource_class":"zenity","pid":"0","stacking":5}])";
  auto two = parse_desktop_view(
      R"({"screens":2,"front":{"caption":"shell","resource_class":"xterm","pid":"0","stacking":7},)"
      R"("screen":{"x":1280,"y":0,"width":1024,"height":768},)" +
          others + "}",
      "KWin");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->front.app_name, "xterm");
  EXPECT_EQ(two->front.window_title, "shell");
  ASSERT_TRUE(two->screen);
  EXPECT_EQ(std::tie(two->screen->x, two->screen->y, two->screen->width, two->screen->height),
            std::make_tuple(1280, 0, 1024u, 768u));
  ASSERT_EQ(two->others.size(), 2u);
  EXPECT_EQ(two->others[0].window_title, "notes");
  EXPECT_EQ(two->others[1].window_title, "deploy.env - editor");

  auto one = parse_desktop_view(
      R"({"screens":1,"front":{"caption":"shell","resource_class":"xterm","pid":"0"},)"
      R"("screen":{"x":0,"y":0,"width":1280,"height":800},)" +
          others + "}",
      "KWin");
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->screen);
  EXPECT_EQ(one->others.size(), 2u);

  auto none = parse_desktop_view(R"({"screens":2,"front":null,"screen":null,"others":[]})", "KWin");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->front.app_name.empty());
  EXPECT_FALSE(none->screen);

  EXPECT_FALSE(parse_desktop_view(R"({"screens":2,"front":)", "KWin"));
}

TEST(GnomeExtension, TheFormTheShellReads) {
  EXPECT_EQ(gnome_shell_major("43.9"), 43);
  EXPECT_EQ(gnome_shell_major("45.beta"), 45);
  EXPECT_EQ(gnome_shell_major(""), 0);

  TempDir dir;
  auto legacy = install_gnome_extension(43, "/opt/zarno/bin/zarno", dir.path());
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(*legacy, dir.path() / kGnomeExtensionUuid);
  const std::string metadata = read_file(*legacy / "metadata.json");
  EXPECT_NE(metadata.find("\"uuid\": \"window-reporter@zarno.app\""), std::string::npos);
  EXPECT_NE(metadata.find("[\"43\", \"44\"]"), std::string::npos);
  const std::string legacy_js = read_file(*legacy / "extension.js");
  EXPECT_NE(legacy_js.find("imports.gi"), std::string::npos);
  EXPECT_NE(legacy_js.find("function init()"), std::string::npos);
  EXPECT_EQ(legacy_js.find("import "), std::string::npos);

  auto modern = install_gnome_extension(46, "/opt/zarno/bin/zarno", dir.path());
  ASSERT_TRUE(modern);
  EXPECT_NE(read_file(*modern / "metadata.json").find("\"46\""), std::string::npos);
  const std::string module = read_file(*modern / "extension.js");
  EXPECT_NE(module.find("export default class"), std::string::npos);
  EXPECT_EQ(module.find("imports.gi"), std::string::npos);
  for (const std::string& js : {legacy_js, module}) {
    EXPECT_NE(js.find("global.display.focus_window"), std::string::npos);
    EXPECT_NE(js.find("'/app/zarno/Shell'"), std::string::npos);
    EXPECT_NE(js.find("new Shell.Screenshot()"), std::string::npos);
    // Both methods answer only after the caller's check, and refuse others as D-Bus says.
    EXPECT_NE(js.find("const PROGRAM = \"/opt/zarno/bin/zarno\";"), std::string::npos);
    EXPECT_NE(js.find("GetConnectionCredentials"), std::string::npos);
    EXPECT_NE(js.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos);
    for (const char* unchecked :
         {"GetFocus(", "WatchFocus(", "GetView(", "Screenshot([", "ScreenshotArea(["})
      EXPECT_EQ(js.find(unchecked), std::string::npos) << unchecked;
  }
}

TEST(GnomeExtension, AStaleOrAlteredCopyIsToldFromACurrentOne) {
  TempDir dir;
  const fs::path program = "/usr/bin/zarno";
  EXPECT_EQ(installed_gnome_extension(43, program, dir.path()), InstalledExtension::kMissing);
  auto folder = install_gnome_extension(43, program, dir.path());
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(installed_gnome_extension(43, program, dir.path()), InstalledExtension::kCurrent);
  // Written for another program's path, or for another shell's form.
  EXPECT_EQ(installed_gnome_extension(43, "/tmp/zarno", dir.path()), InstalledExtension::kStale);
  EXPECT_EQ(installed_gnome_extension(46, program, dir.path()), InstalledExtension::kStale);
  // An edit, or one file gone.
  const std::string script = read_file(*folder / "extension.js");
  dir.write(std::string(kGnomeExtensionUuid) + "/extension.js", script + "\n// edited\n");
  EXPECT_EQ(installed_gnome_extension(43, program, dir.path()), InstalledExtension::kStale);
  fs::remove(*folder / "extension.js");
  EXPECT_EQ(installed_gnome_extension(43, program, dir.path()), InstalledExtension::kStale);
  ASSERT_TRUE(install_gnome_extension(43, program, dir.path()));
  EXPECT_EQ(installed_gnome_extension(43, program, dir.path()), InstalledExtension::kCurrent);
}

}  // namespace
}  // namespace zarno
