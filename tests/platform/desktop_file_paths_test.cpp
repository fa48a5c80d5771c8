// The files the program puts into the desktop (its GNOME Shell extension, its application entry
// for KWin, its autostart entry) are written as the secret files are: a link planted at any of
// their paths, or at the temporary name a writer once used, never redirects a write.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fixtures/temp_dir.h"
#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/kwin_screen_source.h"
#include "platform/linux/xdg_folders.h"
#include "shell/desktop_autostart.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::permission_bits;
using testing::TempDir;

size_t entry_count(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DesktopFilePaths, ALinkAtAnyPathIsRefusedAndWhatItPointsToIsUnchanged) {
  TempDir home;
  ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (home / "config").c_str());
  // No system entry serves KWin, whether the package is installed here or not.
  ScopedEnv system("XDG_DATA_DIRS", (home / "system").c_str());
  const fs::path extensions = home / "data/gnome-shell/extensions";
  const fs::path extension = extensions / kGnomeExtensionUuid;
  shell::DesktopAutostart autostart(std::make_shared<XdgFolders>(), "Zarno", "com.zarno.desktop",
                                    "/usr/bin/zarno", {"--hidden"});
  struct Writer {
    const char* name;
    fs::path path;
    std::function<Status()> write;
  };
  const auto status = [](auto result) -> Status {
    if (!result) return Error{result.error()};
    return ok_status();
  };
  const Writer writers[] = {
      {"extension metadata", extension / "metadata.json",
       [&] { return status(install_gnome_extension(43, "/usr/bin/zarno", extensions)); }},
      {"extension script", extension / "extension.js",
       [&] { return status(install_gnome_extension(43, "/usr/bin/zarno", extensions)); }},
      {"KWin application entry", home / "data/applications/zarno.desktop",
       [&] { return status(ensure_kwin_desktop_entry(XdgFolders(), "/usr/bin/zarno")); }},
      {"autostart entry", home / "config/autostart/Zarno.desktop",
       [&] { return autostart.enable(); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir elsewhere;
    fs::create_directories(w.path.parent_path());
    fs::remove(w.path);  // what an earlier writer of the table left there

    const fs::path target = elsewhere.write("target", "the user's own file");
    fs::permissions(target, fs::perms(0600));
    fs::create_symlink(target, w.path);
    Status st = w.write();
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("Not writing"), std::string::npos) << st.error();
    EXPECT_NE(st.error().find("it is a symbolic link"), std::string::npos) << st.error();
    EXPECT_EQ(fs::read_symlink(w.path), target);
    EXPECT_EQ(read_file(target), "the user's own file");
    EXPECT_EQ(permission_bits(target), 0600u);
    fs::remove(w.path);

    // A link to nothing: nothing is made where it points.
    fs::create_symlink(elsewhere / "missing", w.path);
    EXPECT_FALSE(w.write().ok());
    EXPECT_FALSE(fs::exists(elsewhere / "missing"));
    fs::remove(w.path);

    // The fixed temporary name a writer once used is no way in either.
    const fs::path old_temp = w.path.parent_path() / ("." + w.path.filename().string() + ".tmp");
    fs::create_symlink(target, old_temp);
    st = w.write();
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(read_file(target), "the user's own file");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(w.path)));
    EXPECT_EQ(permission_bits(w.path), 0644u);
    fs::remove(old_temp);
  }
  // Nothing but the files themselves is left in their folders.
  EXPECT_EQ(entry_count(extension), 2u);
  EXPECT_EQ(entry_count(home / "data/applications"), 1u);
  EXPECT_EQ(entry_count(home / "config/autostart"), 1u);

  // A link in place of the extension's own folder would put its files wherever it points.
  TempDir elsewhere;
  fs::remove_all(extension);
  fs::create_directory_symlink(elsewhere.path(), extension);
  auto refused = install_gnome_extension(43, "/usr/bin/zarno", extensions);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("it is a symbolic link"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace zarno
