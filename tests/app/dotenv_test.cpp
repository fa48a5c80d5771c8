#include "app/dotenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "platform/linux/posix_files.h"
#include "util/console.h"
#include "util/env.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

TEST(DotenvParse, Grammar) {
  struct Case {
    std::string text;
    std::vector<DotenvEntry> entries;
    size_t bad_line;
  };
  const Case cases[] = {
      {"", {}, 0},
      {"\xEF\xBB\xBF"
       "A=1\n",
       {{"A", "1"}},
       0},
      {"# comment\n\n  \t\nA=1\r\nB = two\n", {{"A", "1"}, {"B", "two"}}, 0},
      {"export A=1\nexport\tB=2\nexport=3\n", {{"A", "1"}, {"B", "2"}, {"export", "3"}}, 0},
      {"A=\nB= # only a comment\nC=x#y\nD=x #y\n",
       {{"A", ""}, {"B", ""}, {"C", "x#y"}, {"D", "x"}},
       0},
      {"A='x $B \\n \"q\"'\nB=\"a\\\"b\\\\c\\nd\\te\\$f\"\n",
       {{"A", "x $B \\n \"q\""}, {"B", "a\"b\\c\nd\te$f"}},
       0},
      {"A='multi\nline'\nB=after\n", {{"A", "multi\nline"}, {"B", "after"}}, 0},
      {"A=a'b c'\"d\"\\ e\n", {{"A", "ab cd e"}}, 0},
      {"_a.b9=1\nA=1\nA=2\n", {{"_a.b9", "1"}, {"A", "1"}, {"A", "2"}}, 0},
      {"A=two  words \t\nB=\"x\" y # c\nC=a b#c\n",
       {{"A", "two  words"}, {"B", "x y"}, {"C", "a b#c"}},
       0},
      {"A=1\n9A=2\n", {{"A", "1"}}, 2},
      {"A=1\nno equals\n", {{"A", "1"}}, 2},
      {"A=1\nB=\"open\nC=3\n", {{"A", "1"}}, 2},
      {"A='x'\nB='open\n", {{"A", "x"}}, 2},
      {"A=1\nB=\"\\q\"\n", {{"A", "1"}}, 2},
      {"A=1\n\nB=\xFF\n", {{"A", "1"}}, 3},
      {std::string("A=1\nB=x\0y\n", 10), {{"A", "1"}}, 2},
      {"A='a\nb'\nC=\"d\n", {{"A", "a\nb"}}, 3},
      {"A=1", {{"A", "1"}}, 0},
  };
  for (const auto& c : cases) {
    const DotenvParse p = parse_dotenv(c.text);
    EXPECT_EQ(p.entries, c.entries) << c.text;
    EXPECT_EQ(p.bad_line, c.bad_line) << c.text;
  }
}

// A tree whose working directory is root/a/b; each test writes its .env somewhere in it.
struct DotenvTree {
  TempDir tmp;
  fs::path work = tmp.path() / "a" / "b";
  DotenvTree() { fs::create_directories(work); }
  fs::path write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const auto p = tmp.write(name, text);
    ::chmod(p.c_str(), mode);
    return p;
  }
};

TEST(LoadDotenv, NearestFileFillsOnlyUnsetVariables) {
  DotenvTree tree;
  const auto file = tree.write("a/.env",
                               "ZT_NEW=from file\nZT_SET=from file\nZT_EMPTY=x\n"
                               "ZT_NEW=second\nZT_AFTER=1\nbad line\nZT_LATE=1\n");
  tree.write(".env", "ZT_FAR=1\n");
  fs::create_directory(tree.work / ".env");  // a folder of that name is passed over
  ScopedEnv n("ZT_NEW", nullptr), s("ZT_SET", "from env"), e("ZT_EMPTY", ""),
      a("ZT_AFTER", nullptr), l("ZT_LATE", nullptr), f("ZT_FAR", nullptr);
  ScopedCwd cwd(tree.work);
  console::Capture capture;
  const DotenvLoad load = load_dotenv(PosixFiles());
  EXPECT_EQ(load.file, file);
  EXPECT_FALSE(load.refused);
  EXPECT_EQ(load.applied, 2u);
  EXPECT_EQ(env_get("ZT_NEW"), "from file");
  EXPECT_EQ(env_get("ZT_SET"), "from env");
  EXPECT_EQ(env_get("ZT_EMPTY"), "");
  EXPECT_EQ(env_get("ZT_AFTER"), "1");
  EXPECT_FALSE(env_is_set("ZT_LATE"));
  EXPECT_FALSE(env_is_set("ZT_FAR"));
  EXPECT_TRUE(capture.lines().empty());
}

TEST(LoadDotenv, NoFileIsSilent) {
  TempDir tmp;
  for (fs::path p = tmp.path(); p.has_relative_path(); p = p.parent_path())
    if (fs::exists(p.parent_path() / ".env")) GTEST_SKIP() << "this machine has a .env above";
  ScopedCwd cwd(tmp.path());
  console::Capture capture;
  const DotenvLoad load = load_dotenv(PosixFiles());
  EXPECT_FALSE(load.file);
  EXPECT_EQ(load.applied, 0u);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(LoadDotenv, UnsafeFileIsRefusedWithOneLineAndNoValues) {
  struct Case {
    mode_t mode;
    bool foreign_owner;
    const char* reason;
  };
  const Case cases[] = {{0664, false, "it is writable by group or others"},
                        {0602, false, "it is writable by group or others"},
                        {0644, true, "it is owned by another user"}};
  for (const auto& c : cases) {
    if (c.foreign_owner && ::geteuid() != 0) continue;  // only root can give a file away
    DotenvTree tree;
    const auto file = tree.write("a/b/.env", "ZT_SECRET=hunter2\n", c.mode);
    if (c.foreign_owner) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    ScopedEnv secret("ZT_SECRET", nullptr);
    ScopedCwd cwd(tree.work);
    console::Capture capture;
    const DotenvLoad load = load_dotenv(PosixFiles());
    EXPECT_TRUE(load.refused);
    EXPECT_FALSE(env_is_set("ZT_SECRET"));
    EXPECT_EQ(capture.err_lines(), std::vector<std::string>{"⚠️  Not loading \"" +
                                                            file.string() + "\": " + c.reason});
    EXPECT_EQ(capture.err_text().find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace zarno
