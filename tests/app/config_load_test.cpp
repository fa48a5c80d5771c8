#include "app/config_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "platform/linux/posix_files.h"
#include "util/console.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::TempDir;

constexpr const char* kConfig = R"({
  "app": {"name": "From File", "version": "2.0.0", "environment": "ENV"},
  "features": {
    "screenshots": {"enabled": true, "autoEnable": true, "interval_seconds": 60,
                    "compression_quality": 95, "perceptual_hashing": true},
    "ai_analysis": {"enabled": true, "autoEnable": true, "batch_size": 10,
                    "min_screenshots_for_analysis": 5, "check_interval_minutes": 30, "model": "m"},
    "tracking": {"autoStart": true, "idle_threshold_seconds": 120, "save_interval_seconds": 60},
    "sync": {"enabled": true, "interval_minutes": 2, "batch_size": 100}
  },
  "privacy": {"filter_sensitive_content": true, "lock_screen_max_minutes": 60, "excluded_apps": []},
  "logging": {"level": "info", "screenshot_capture": false, "ai_analysis": false, "sync": false,
              "tracking": false, "performance": false}
})";

std::string config_named(const std::string& name, const std::string& environment) {
  std::string text = kConfig;
  text.replace(text.find("From File"), 9, name);
  text.replace(text.find("ENV"), 3, environment);
  return text;
}

// A tree root/top/mid/work: the working directory is work, so every relative candidate stays
// inside the temp folder.
struct Tree {
  TempDir tmp;
  fs::path work = tmp.path() / "top" / "mid" / "work";
  Tree() { fs::create_directories(work); }
  std::string quoted_work() const { return "\"" + work.string() + "\""; }
};

std::vector<std::string> candidate_lines(const std::vector<bool>& present,
                                         const std::string& resources_candidate = "") {
  std::vector<std::string> names = {"zarno.config.json", "../zarno.config.json",
                                    "../../zarno.config.json", "zarno.config.demo.json",
                                    "../zarno.config.demo.json"};
  if (!resources_candidate.empty()) names.insert(names.begin(), resources_candidate);
  std::vector<std::string> lines;
  for (size_t i = 0; i < names.size(); ++i)
    lines.push_back(std::string("  ") + (present[i] ? "✅" : "❌") + " - " + names[i]);
  return lines;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LoadConfig, NoFileGivesTheDefault) {
  Tree tree;
  ScopedCwd cwd(tree.work);
  console::Capture capture;
  const auto r = load_config_for(std::nullopt, PosixFiles());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), default_config());
  EXPECT_EQ(capture.out_lines(),
            concat(concat({"📁 Current working directory: " + tree.quoted_work(),
                           "🔍 Searching for config files..."},
                          candidate_lines({false, false, false, false, false})),
                   {"⚠️  No config file found, using default production config"}));
  EXPECT_TRUE(capture.err_lines().empty());
}

TEST(LoadConfig, FirstExistingCandidateWins) {
  Tree tree;
  tree.tmp.write("top/mid/work/zarno.config.json", config_named("Work", "production"));
  tree.tmp.write("top/mid/work/zarno.config.demo.json", config_named("Demo", "demo"));
  tree.tmp.write("top/zarno.config.json", config_named("Top", "demo"));
  ScopedCwd cwd(tree.work);
  console::Capture capture;
  const auto r = load_config_for(std::nullopt, PosixFiles());
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r.value().app.name, "Work");
  EXPECT_EQ(capture.out_lines(),
            concat(concat({"📁 Current working directory: " + tree.quoted_work(),
                           "🔍 Searching for config files..."},
                          candidate_lines({true, false, true, true, false})),
                   {"📄 Loading config from: zarno.config.json",
                    "✅ Config loaded: Work (production)", "🔧 RUNNING IN DEVELOPMENT MODE"}));
}

TEST(LoadConfig, ModeLineFollowsTheExactEnvironment) {
  struct Case {
    const char* environment;
    const char* mode_line;
  };
  for (const Case c :
       {Case{"demo", "🎬 RUNNING IN DEMO MODE"}, Case{"Demo", "🔧 RUNNING IN DEVELOPMENT MODE"},
        Case{"production", "🔧 RUNNING IN DEVELOPMENT MODE"}}) {
    Tree tree;
    // Only the parent's demo file: the last candidate.
    tree.tmp.write("top/mid/zarno.config.demo.json", config_named("D", c.environment));
    ScopedCwd cwd(tree.work);
    console::Capture capture;
    ASSERT_TRUE(load_config_for(std::nullopt, PosixFiles()).ok());
    const auto lines = capture.out_lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[7], "📄 Loading config from: ../zarno.config.demo.json");
    EXPECT_EQ(lines[8], std::string("✅ Config loaded: D (") + c.environment + ")");
    EXPECT_EQ(lines[9], c.mode_line);
  }
}

TEST(LoadConfig, ResourcesFolderBesideTheExecutableFolderComesFirst) {
  Tree tree;
  fs::create_directories(tree.tmp.path() / "app" / "bin");
  fs::create_directories(tree.tmp.path() / "app" / "Resources");
  fs::create_directory_symlink(tree.tmp.path() / "app", tree.tmp.path() / "link");
  tree.tmp.write("top/mid/work/zarno.config.json", config_named("Work", "production"));
  ScopedCwd cwd(tree.work);
  const fs::path exe = tree.tmp.path() / "link" / "bin" / "zarno";  // resolved to app/Resources
  const fs::path resources = tree.tmp.path() / "app" / "Resources";
  const std::string resources_candidate = (resources / "zarno.config.json").string();
  {
    console::Capture capture;
    const auto r = load_config_for(exe, PosixFiles());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().app.name, "Work");
    const auto lines = capture.out_lines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[1], "📦 App resources directory: \"" + resources.string() + "\"");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 9),
              candidate_lines({false, true, false, false, false, false}, resources_candidate));
    EXPECT_EQ(lines[9], "📄 Loading config from: zarno.config.json");
  }
  tree.tmp.write("app/Resources/zarno.config.json", config_named("Bundled", "production"));
  console::Capture capture;
  const auto r = load_config_for(exe, PosixFiles());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().app.name, "Bundled");
  EXPECT_EQ(capture.out_lines()[9], "📄 Loading config from: " + resources_candidate);
  // Without a Resources folder (or with the executable in the root) there is no such line.
  for (const fs::path& other : {tree.tmp.path() / "top" / "bin" / "zarno", fs::path("/zarno")}) {
    console::Capture quiet;
    ASSERT_TRUE(load_config_for(other, PosixFiles()).ok());
    EXPECT_EQ(quiet.out_lines()[1], "🔍 Searching for config files...") << other;
  }
}

TEST(LoadConfig, BrokenChosenFileIsTheErrorAndNothingElseIsTried) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    const char* display;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"folder",
       [](const TempDir& t) { fs::create_directory(t / "top/mid/work/zarno.config.json"); },
       "Is a directory (os error 21)", "Os { code: 21, message: \"Is a directory\" }"},
      {"json error", [](const TempDir& t) { t.write("top/mid/work/zarno.config.json", "{}"); },
       "missing field `app` at line 1 column 2",
       "Error(\"missing field `app`\", line: 1, column: 2)"},
      {"utf-16",
       [](const TempDir& t) {
         t.write("top/mid/work/zarno.config.json", std::string("\xFF\xFE{\0}\0", 6));
       },
       "stream did not contain valid UTF-8", "Io(\"stream did not contain valid UTF-8\")"},
      // Nobody writes into the FIFO: the read finds its end at once instead of waiting.
      {"fifo",
       [](const TempDir& t) {
         ASSERT_EQ(::mkfifo((t / "top/mid/work/zarno.config.json").c_str(), 0600), 0);
       },
       "EOF while parsing a value at line 1 column 0",
       "Error(\"EOF while parsing a value\", line: 1, column: 0)"},
  };
  for (const auto& c : cases) {
    Tree tree;
    c.make(tree.tmp);
    tree.tmp.write("top/mid/zarno.config.json", config_named("Parent", "production"));
    tree.tmp.write("top/mid/work/zarno.config.demo.json", config_named("Demo", "demo"));
    ScopedCwd cwd(tree.work);
    console::Capture capture;
    const auto r = load_config_for(std::nullopt, PosixFiles());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display(), c.display) << c.name;
    EXPECT_EQ(r.error().diagnostic(), c.diagnostic) << c.name;
    EXPECT_EQ(capture.out_lines().back(), "📄 Loading config from: zarno.config.json") << c.name;
  }
}

TEST(LoadConfig, WorkingDirectoryIsShownQuoted) {
  TempDir tmp;
  const fs::path odd = tmp.path() / "it's \"x\"";
  fs::create_directories(odd);
  ScopedCwd cwd(odd);
  console::Capture capture;
  ASSERT_TRUE(load_config_for(std::nullopt, PosixFiles()).ok());
  EXPECT_EQ(capture.out_lines()[0],
            "📁 Current working directory: \"" + tmp.path().string() + "/it\\'s \\\"x\\\"\"");
}

}  // namespace
}  // namespace zarno
