#include "platform/linux/xdg_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// The XDG rules: a variable counts only when it is an absolute path, else the folder under the
// home; the runtime folder has no fallback.
TEST(XdgFolders, AbsoluteVariablesElseTheFoldersUnderTheHome) {
  struct Case {
    const char* name;
    const char* value;  // nullptr: unset
    std::optional<fs::path> data, config, cache, runtime;
  };
  const Case cases[] = {
      {"unset", nullptr, "/home/u/.local/share", "/home/u/.config", "/home/u/.cache", std::nullopt},
      {"empty", "", "/home/u/.local/share", "/home/u/.config", "/home/u/.cache", std::nullopt},
      {"relative", "rel/dir", "/home/u/.local/share", "/home/u/.config", "/home/u/.cache",
       std::nullopt},
      {"absolute", "/x", "/x", "/x", "/x", "/x"},
  };
  ScopedEnv home("HOME", "/home/u");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv data("XDG_DATA_HOME", c.value);
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    ScopedEnv cache("XDG_CACHE_HOME", c.value);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.value);
    const XdgFolders folders;
    EXPECT_EQ(folders.home(), fs::path("/home/u"));
    EXPECT_EQ(folders.data_home(), c.data);
    EXPECT_EQ(folders.config_home(), c.config);
    EXPECT_EQ(folders.cache_home(), c.cache);
    EXPECT_EQ(folders.runtime_dir(), c.runtime);
  }
  // A data folder whose name is not UTF-8 is taken byte for byte.
  ScopedEnv data("XDG_DATA_HOME", "/data\xff");
  EXPECT_EQ(XdgFolders().data_home(), fs::path("/data\xff"));
}

TEST(XdgFolders, TheSystemDataFoldersInTheirOrderElseTheDefaults) {
  struct Case {
    const char* value;
    std::vector<fs::path> dirs;
  };
  const Case cases[] = {
      {nullptr, {"/usr/local/share", "/usr/share"}},
      {"", {"/usr/local/share", "/usr/share"}},
      {"relative:also", {"/usr/local/share", "/usr/share"}},
      {"/b::relative:/a", {"/b", "/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    ScopedEnv dirs("XDG_DATA_DIRS", c.value);
    EXPECT_EQ(XdgFolders().data_dirs(), c.dirs);
  }
}

TEST(XdgFolders, TheRunningProgram) {
  const auto exe = XdgFolders().executable();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::exists(*exe));
}

}  // namespace
}  // namespace zarno
