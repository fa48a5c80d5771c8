// The page's emoji face handed to fontconfig: the real fontconfig tools, run with the written
// configuration, must list it as a colour font beside the fonts of the configuration in effect.
#include "shell/emoji_font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "fixtures/brotli.h"
#include "fixtures/child_process.h"
#include "fixtures/temp_dir.h"
#include "util/env.h"

namespace zarno::shell {
namespace {

namespace fs = std::filesystem;
using testing::run_and_read;
using testing::ScopedEnv;
using testing::TempDir;

using testing::brotli;
using testing::read_file;

const std::string kFace = read_file(fs::path(ZARNO_SOURCE_DIR) / "web/src/fonts/emoji.woff2");

// A built page's table: a script and the emoji face under Vite's hashed names.
struct PageTable {
  std::string script = brotli("export {};"), face = brotli(kFace);
  EmbeddedAsset entries[2] = {
      {"/assets/index-1a2b.js", "text/javascript", reinterpret_cast<const uint8_t*>(script.data()),
       script.size(), 10},
      {"/assets/emoji-3c4d.woff2", "font/woff2", reinterpret_cast<const uint8_t*>(face.data()),
       face.size(), kFace.size()},
  };
  AssetTable table() const { return AssetTable{entries}; }
};

// A configuration that knows DejaVu alone, as on a system without an emoji font.
fs::path dejavu_only(const TempDir& tmp) {
  return tmp.write("dejavu.conf",
                   "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/"
                   "truetype/dejavu</dir><cachedir>" +
                       (tmp / "dejavu-cache").string() + "</cachedir></fontconfig>\n");
}

ino_t inode(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(EmojiFont, FontconfigListsTheFaceAsAColourFontBesideTheUsersFonts) {
  ASSERT_GT(kFace.size(), 1000u);
  TempDir tmp;
  const fs::path base = dejavu_only(tmp);
  ScopedEnv user("FONTCONFIG_FILE", base.c_str());
  ASSERT_EQ(run_and_read({"fc-list", ":color=true", "family"}), "") << "a colour font already";

  // Characters XML gives a meaning to, in the folder's name.
  const fs::path folder = tmp / "zarno & <cache>";
  PageTable page;
  auto installed = install_emoji_face(page.table(), folder);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, folder / "fonts.conf");
  EXPECT_EQ(env_get("FONTCONFIG_FILE"), installed->string());
  EXPECT_EQ(read_file(folder / "fonts" / "emoji.woff2"), kFace);

  EXPECT_EQ(run_and_read({"fc-list", ":color=true:charset=26a0 2699 1f441", "file"}),
            (folder / "fonts" / "emoji.woff2").string() + ": \n");
  // The user's configuration stays in effect: DejaVu and the face, none of the system's fonts.
  std::istringstream families(run_and_read({"fc-list", ":", "family"}));
  int dejavu = 0, emoji = 0;
  for (std::string family; std::getline(families, family);) {
    if (family.starts_with("DejaVu")) {
      ++dejavu;
    } else {
      EXPECT_EQ(family, "Noto Color Emoji");
      ++emoji;
    }
  }
  EXPECT_GT(dejavu, 0);
  EXPECT_EQ(emoji, 1);
  // The face's cache is the program's own, not in a cache folder of the user's configuration.
  EXPECT_FALSE(fs::is_empty(folder / "fontconfig"));

  // Inherited by a process the program started: left as it is.
  const ino_t config_inode = inode(folder / "fonts.conf");
  const ino_t face_inode = inode(folder / "fonts" / "emoji.woff2");
  ASSERT_TRUE(install_emoji_face(page.table(), folder));
  EXPECT_EQ(env_get("FONTCONFIG_FILE"), installed->string());
  // A later start over the same configuration rewrites nothing.
  env_set("FONTCONFIG_FILE", base.string());
  ASSERT_TRUE(install_emoji_face(page.table(), folder));
  EXPECT_EQ(inode(folder / "fonts.conf"), config_inode);
  EXPECT_EQ(inode(folder / "fonts" / "emoji.woff2"), face_inode);
}

TEST(EmojiFont, WithoutAConfigurationOfTheUsersTheSystemsIsIncluded) {
  TempDir tmp;
  ScopedEnv unset("FONTCONFIG_FILE", nullptr);
  PageTable page;
  auto installed = install_emoji_face(page.table(), tmp / "zarno");
  ASSERT_TRUE(installed) << installed.error();
  const std::string text = read_file(*installed);
  EXPECT_NE(text.find("<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>"),
            std::string::npos)
      << text;
  EXPECT_EQ(env_get("FONTCONFIG_FILE"), installed->string());
}

TEST(EmojiFont, AFailureLeavesTheEnvironmentAsItWas) {
  TempDir tmp;
  tmp.write("file", "x");
  fs::create_directories(tmp / "taken" / "fonts" / "emoji.woff2");
  PageTable page;
  const EmbeddedAsset script_only[] = {page.entries[0]};
  struct Case {
    const char* what;
    const char* user;  // FONTCONFIG_FILE, or unset
    AssetTable table;
    fs::path folder;
    const char* error;
  } cases[] = {
      {"relative configuration", "fonts.conf", page.table(), tmp / "a", "not an absolute path"},
      {"no face in the page", nullptr, AssetTable{script_only}, tmp / "b", "no emoji face"},
      {"folder under a file", nullptr, page.table(), tmp / "file" / "zarno", "Not a directory"},
      {"folder in the face's place", nullptr, page.table(), tmp / "taken", "directory"},
      {"folder not UTF-8", nullptr, page.table(), tmp / "\xff", "not valid Unicode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv user("FONTCONFIG_FILE", c.user);
    auto installed = install_emoji_face(c.table, c.folder);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    EXPECT_EQ(env_get("FONTCONFIG_FILE"),
              c.user ? std::optional<std::string>(c.user) : std::nullopt);
  }
}

TEST(EmojiFont, TheBuiltPageHoldsTheFace) {
  if (EMBEDDED_ASSETS.entries.empty()) GTEST_SKIP() << "built without the page";
  EXPECT_EQ(find_emoji_face(EMBEDDED_ASSETS), kFace);
}

}  // namespace
}  // namespace zarno::shell
