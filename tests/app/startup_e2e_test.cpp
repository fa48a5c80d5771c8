// The program started as a user starts it, under the test's X server: its standard output line by
// line, the settings rows it writes, its window and tray icon, and the failures that stop it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/program_context.h"
#include "state/config.h"
#include "db/database.h"
#include "fixtures/child_process.h"
#include "fixtures/damaged_files.h"
#include "fixtures/private_bus.h"
#include "fixtures/temp_dir.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kProgram = std::string(ZARNO_BINARY_DIR) + "/zarno";

constexpr const char* kConfig = R"({
  "app": {"name": "Zarno Test", "version": "9.8.7", "environment": "ENV"},
  "features": {
    "screenshots": {"enabled": true, "autoEnable": true, "interval_seconds": 45,
                    "compression_quality": 95, "perceptual_hashing": true},
    "ai_analysis": {"enabled": true, "autoEnable": true, "batch_size": -1,
                    "min_screenshots_for_analysis": 7, "check_interval_minutes": 12, "model": "m"},
    "tracking": {"autoStart": true, "idle_threshold_seconds": 120, "save_interval_seconds": 60},
    "sync": {"enabled": true, "interval_minutes": 2, "batch_size": 100}
  },
  "privacy": {"filter_sensitive_content": true, "lock_screen_max_minutes": 60, "excluded_apps": []},
  "logging": {"level": "info", "screenshot_capture": false, "ai_analysis": false, "sync": false,
              "tracking": false, "performance": false}
})";

std::string config_with_environment(const std::string& environment) {
  std::string text = kConfig;
  text.replace(text.find("ENV"), 3, environment);
  return text;
}

using testing::read_file;

Lines split_lines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Folders of one run: HOME, the data, config and cache homes, a private runtime folder and the
// working directory (two levels down, so no configuration above it is found).
struct Sandbox {
  testing::TempDir tmp;
  fs::path home = tmp / "home", data = tmp / "data", config = tmp / "config", cache = tmp / "cache",
           runtime = tmp / "run", cwd = tmp / "a" / "b" / "cwd";
  fs::path out = tmp / "stdout.txt", err = tmp / "stderr.txt";
  Sandbox() {
    for (const auto& d : {home, data, config, cache, cwd}) fs::create_directories(d);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
  }

  testing::ChildOptions options() const {
    testing::ChildOptions o;
    o.argv = {kProgram};
    o.cwd = cwd.string();
    o.stdout_path = out.string();
    o.stderr_path = err.string();
    o.env = {{"HOME", home.string()},
             {"XDG_DATA_HOME", data.string()},
             {"XDG_CONFIG_HOME", config.string()},
             {"XDG_CACHE_HOME", cache.string()},
             {"XDG_RUNTIME_DIR", runtime.string()},
             // No system bus: the power-event monitor reports its failure and start-up goes on.
             {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (tmp / "no-system-bus").string()},
             {"NO_AT_BRIDGE", "1"},
             {"SUPABASE_URL", std::nullopt},
             {"SUPABASE_ANON_KEY", std::nullopt}};
    return o;
  }
  Lines out_lines() const { return split_lines(read_file(out)); }
  Lines err_lines() const { return split_lines(read_file(err)); }
};

Lines no_config_search_lines(const fs::path& cwd) {
  return {"📁 Current working directory: " + quoted(cwd),
          "🔍 Searching for config files...",
          "  ❌ - zarno.config.json",
          "  ❌ - ../zarno.config.json",
          "  ❌ - ../../zarno.config.json",
          "  ❌ - zarno.config.demo.json",
          "  ❌ - ../zarno.config.demo.json",
          "⚠️  No config file found, using default production config"};
}

// Waits until `done` holds or the child ends; false on time-out.
template <typename F>
bool wait_for(testing::ChildProcess& child, F done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    if (!child.running()) return done();
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string run_tool(const std::string& command) {
  return testing::run_and_read({"/bin/sh", "-c", command});
}

std::map<std::string, std::string> settings_rows(const fs::path& db_path) {
  std::map<std::string, std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &st, nullptr);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      rows[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

void put_setting(const fs::path& db_path, const std::string& key, const std::string& value) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  std::string sql =
      "INSERT OR REPLACE INTO settings (key, value) VALUES ('" + key + "', '" + value + "')";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(Startup, WithoutAConfigurationPrintsTheLinesOpensTheWindowAndTheTray) {
  Sandbox box;
  // Tray folders that killed runs left behind (of the older naming, of an ended process) go; one
  // of a process still running and a folder of another name stay.
  const std::string live = fmt::format("zarno-tray-{}-abcdef", getpid());
  for (const std::string name :
       {"zarno-tray-Ab12Cd", "zarno-tray-999999999-Ab12Cd", live.c_str(), "zarno-trayful"}) {
    fs::create_directory(box.runtime / name);
    std::ofstream(box.runtime / name / "zarno-tray.png") << "x";
  }
  testing::ChildProcess zarno(box.options());
  ASSERT_NE(zarno.pid(), 0);
  const fs::path db = box.data / "zarno" / "zarno.db";
  Lines expected = no_config_search_lines(box.cwd);
  for (std::string line : Lines{
           "🎯 Running: Zarno Desktop v0.1.0 (production)", "Database initialized at: " + quoted(db),
           "Activity tracker initialized for: Linux", "Supabase client initialized",
           "⚙️  Config loaded: AI requires 5+ screenshots, checks every 30 min",
           "Screenshot capture initialized (disabled by default)"})
    expected.push_back(line);

  std::string window;
  ASSERT_TRUE(wait_for(zarno,
                       [&] {
                         window = run_tool(
                             "xdotool search --onlyvisible --name '^Zarno$' 2>/dev/null | head -1");
                         return !window.empty();
                       }))
      << "no window; stderr:\n"
      << read_file(box.err);
  window.pop_back();  // the line break
  EXPECT_EQ(box.out_lines(), expected);

  // The window of the context: 1280 x 760, centred, at least 1100 x 650.
  std::string geometry = run_tool("xdotool getwindowgeometry " + window);
  std::string screen = run_tool("xdotool getdisplaygeometry");
  int sw = 0, sh = 0;
  std::istringstream(screen) >> sw >> sh;
  EXPECT_NE(geometry.find("Geometry: 1280x760"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Position: " + std::to_string((sw - 1280) / 2) + "," +
                          std::to_string((sh - 760) / 2)),
            std::string::npos)
      << geometry;
  std::string hints = run_tool("xprop -id " + window + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 1100 by 650"), std::string::npos) << hints;
  // Its class names the desktop entry (StartupWMClass), as its Wayland app id does.
  EXPECT_EQ(run_tool("xprop -id " + window + " WM_CLASS"),
            "WM_CLASS(STRING) = \"com.zarno.desktop\", \"com.zarno.desktop\"\n");

  // The five rows of the built-in configuration.
  auto rows = settings_rows(db);
  EXPECT_EQ(rows["ai_min_screenshots_for_analysis"], "5");
  EXPECT_EQ(rows["ai_check_interval_minutes"], "30");
  EXPECT_EQ(rows["ai_batch_size"], "10");
  EXPECT_EQ(rows["screenshot_interval_seconds"], "60");
  EXPECT_EQ(rows["idle_threshold_seconds"], "300");

  // The tray icon lives in a private folder of the runtime folder.
  std::vector<fs::path> tray_dirs;
  const std::string own = fmt::format("zarno-tray-{}-", zarno.pid());
  ASSERT_TRUE(wait_for(zarno, [&] {
    tray_dirs.clear();
    for (const auto& e : fs::directory_iterator(box.runtime))
      if (e.path().filename().string().starts_with(own)) tray_dirs.push_back(e.path());
    return !tray_dirs.empty() && fs::exists(tray_dirs[0] / "zarno-tray.png");
  }));
  ASSERT_EQ(tray_dirs.size(), 1u);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(box.runtime))
    if (e.path() != tray_dirs[0]) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{live, "zarno-trayful"}));
  EXPECT_EQ(fs::status(tray_dirs[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(box.data / "zarno").permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_TRUE(zarno.running());
  zarno.stop();
}

TEST(Startup, ConfigurationFileDrivesTheBannerAndReplacesStoredSettings) {
  struct Case {
    std::string environment;
    bool demo_line;
  };
  for (const Case& c : {Case{"demo", true}, Case{"Demo", false}, Case{"demo ", false}}) {
    SCOPED_TRACE(c.environment);
    Sandbox box;
    std::ofstream(box.cwd / "zarno.config.json") << config_with_environment(c.environment);
    // An earlier run left other values.
    const fs::path db = box.data / "zarno" / "zarno.db";
    fs::create_directories(db.parent_path());
    {
      testing::ChildProcess first(box.options());
      ASSERT_TRUE(wait_for(first, [&] {
        return box.out_lines().size() >= 12 && box.out_lines().back().starts_with("Screenshot");
      }));
    }
    put_setting(db, "idle_threshold_seconds", "600");
    put_setting(db, "ai_batch_size", "10");

    testing::ChildProcess zarno(box.options());
    ASSERT_TRUE(wait_for(zarno, [&] {
      auto lines = box.out_lines();
      return !lines.empty() &&
             lines.back() == "Screenshot capture initialized (disabled by default)";
    })) << read_file(box.err);
    Lines lines = box.out_lines();
    ASSERT_GE(lines.size(), 9u);
    Lines expected = {"📄 Loading config from: zarno.config.json",
                      "✅ Config loaded: Zarno Test (" + c.environment + ")",
                      c.demo_line ? "🎬 RUNNING IN DEMO MODE" : "🔧 RUNNING IN DEVELOPMENT MODE",
                      "🎯 Running: Zarno Test v9.8.7 (" + c.environment + ")"};
    if (c.demo_line) expected.push_back("🎬 DEMO MODE: Screenshots, AI, Sync, and Auth disabled");
    expected.push_back("Database initialized at: " + quoted(db));
    expected.push_back("Activity tracker initialized for: Linux");
    expected.push_back("Supabase client initialized");
    expected.push_back("⚙️  Config loaded: AI requires 7+ screenshots, checks every 12 min");
    expected.push_back("Screenshot capture initialized (disabled by default)");
    EXPECT_EQ(Lines(lines.begin() + 7, lines.end()), expected);

    auto rows = settings_rows(db);
    EXPECT_EQ(rows["idle_threshold_seconds"], "120");
    EXPECT_EQ(rows["ai_batch_size"], "-1");
    EXPECT_EQ(rows["ai_min_screenshots_for_analysis"], "7");
    EXPECT_EQ(rows["ai_check_interval_minutes"], "12");
    EXPECT_EQ(rows["screenshot_interval_seconds"], "45");
    zarno.stop();
  }
}

// Runs the program as nobody (for a run as root), with every folder and file of the sandbox but
// `keep` (left root's) handed to nobody.
void run_as_nobody(Sandbox& b, testing::ChildOptions& o, const std::set<fs::path>& keep) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  for (const auto& e : fs::recursive_directory_iterator(b.tmp.path())) {
    if (keep.contains(e.path())) continue;
    ASSERT_EQ(lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(chown(b.tmp.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  o.argv.insert(o.argv.begin(),
                {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
}

TEST(Startup, FatalFailuresWriteTheirTextAndExitWith101) {
  struct Case {
    std::string name;
    std::function<void(Sandbox&, testing::ChildOptions&)> prepare;
    std::function<std::string(const Sandbox&)> error;  // the whole last line of stderr
    // False where this machine cannot set the case up (no mount namespaces).
    std::function<bool()> available = [] { return true; };
  };
  const Case cases[] = {
      {"broken configuration",
       [](Sandbox& b, testing::ChildOptions&) {
         std::ofstream(b.cwd / "zarno.config.json") << "{\"app\": ";
       },
       [](const Sandbox&) {
         return "Failed to load config file: " + read_config("{\"app\": ").error().diagnostic();
       }},
      {"data folder cannot be made",
       [](Sandbox& b, testing::ChildOptions& o) {
         std::ofstream(b.tmp / "plain-file") << "x";
         o.env.push_back({"XDG_DATA_HOME", (b.tmp / "plain-file").string()});
       },
       [](const Sandbox&) { return std::string("Failed to create data directory: "); }},
      {"a file that is not a database",
       [](Sandbox& b, testing::ChildOptions&) {
         fs::create_directories(b.data / "zarno");
         std::ofstream(b.data / "zarno" / "zarno.db") << std::string(4096, 'x');
       },
       [](const Sandbox&) {
         return std::string("Failed to initialize database: file is not a database");
       }},
      // Another user's file (root's, for a run as root, with the program run as nobody), or a
      // file its owner made read-only: SQLite would open it for reading and every store would
      // fail without a word.
      {"a database this user cannot write",
       [](Sandbox& b, testing::ChildOptions& o) {
         const fs::path db = b.data / "zarno" / "zarno.db";
         fs::create_directories(db.parent_path());
         std::ofstream(db).close();
         if (geteuid() != 0) {
           fs::permissions(db, fs::perms(0400));
           return;
         }
         run_as_nobody(b, o, {db});
         fs::permissions(db, fs::perms(0644));
       },
       [](const Sandbox&) {
         return std::string(
             "Failed to initialize database: attempt to write a readonly database: this user "
             "cannot write the file");
       }},
      // The file is the user's and writable, its folder is not (root's, 0755): the journal a
      // store needs beside the file cannot be made.
      {"a database in a folder this user cannot write",
       [](Sandbox& b, testing::ChildOptions& o) {
         const fs::path db = b.data / "zarno" / "zarno.db";
         fs::create_directories(db.parent_path());
         ASSERT_TRUE(Database::open(db).ok());
         if (geteuid() != 0) {
           fs::permissions(db.parent_path(), fs::perms(0500));
           return;
         }
         run_as_nobody(b, o, {db.parent_path()});
         fs::permissions(db.parent_path(), fs::perms(0755));
       },
       [](const Sandbox&) {
         return std::string(
             "Failed to initialize database: attempt to write a readonly database: this user "
             "cannot create files in the database's folder");
       }},
      // A WAL file whose log and index another user's run left (root's, killed), the file and
      // its folder this user's: SQLite cannot open the log.
      {"a log and index this user cannot open",
       [](Sandbox& b, testing::ChildOptions& o) {
         const fs::path db = b.data / "zarno" / "zarno.db";
         fs::create_directories(db.parent_path());
         {
           auto live = Database::open(db);
           ASSERT_TRUE(live);
           for (const char* suffix : {"-wal", "-shm"})
             testing::write_file(db.string() + suffix + ".left",
                                 testing::file_bytes(db.string() + suffix));
         }
         std::set<fs::path> left;
         for (const char* suffix : {"-wal", "-shm"}) {
           fs::rename(db.string() + suffix + ".left", db.string() + suffix);
           fs::permissions(db.string() + suffix, fs::perms::owner_read | fs::perms::owner_write);
           left.insert(db.string() + suffix);
         }
         if (geteuid() != 0) {
           for (const auto& file : left) fs::permissions(file, fs::perms::none);
           return;
         }
         run_as_nobody(b, o, left);
       },
       [](const Sandbox&) {
         return std::string(
             "Failed to initialize database: unable to open database file: this user cannot "
             "open zarno.db-wal");
       }},
      // The data folder on a read-only mount (a file system the kernel turned read-only after
      // an error looks the same): root cannot write there either.
      {"a database on a read-only mount",
       [](Sandbox& b, testing::ChildOptions& o) {
         const fs::path db = b.data / "zarno" / "zarno.db";
         fs::create_directories(db.parent_path());
         ASSERT_TRUE(Database::open(db).ok());
         std::vector<std::string> prefix = {"unshare", "--mount"};
         if (geteuid() != 0) prefix.push_back("--map-root-user");
         for (std::string arg : {std::string("/bin/sh"), std::string("-c"),
                                 std::string(R"(mount --bind -o ro "$0" "$0" && exec "$@")"),
                                 db.parent_path().string()})
           prefix.push_back(std::move(arg));
         o.argv.insert(o.argv.begin(), prefix.begin(), prefix.end());
       },
       [](const Sandbox&) {
         return std::string(
             "Failed to initialize database: attempt to write a readonly database: the file "
             "system holding it is mounted read-only");
       },
       [] {
         const std::string probe =
             geteuid() == 0 ? "unshare --mount true" : "unshare --map-root-user --mount true";
         return std::system((probe + " 2>/dev/null").c_str()) == 0;
       }},
      {"data home whose name is not UTF-8",
       [](Sandbox& b, testing::ChildOptions& o) {
         o.env.push_back({"XDG_DATA_HOME", (b.tmp / "data-\xff").string()});
       },
       [](const Sandbox&) { return std::string("Database path is not valid Unicode text: "); }},
      {"no display",
       [](Sandbox&, testing::ChildOptions& o) {
         o.env.push_back({"DISPLAY", std::nullopt});
         o.env.push_back({"WAYLAND_DISPLAY", std::nullopt});
       },
       [](const Sandbox&) {
         return std::string(
             "Failed to run the application: cannot open display: DISPLAY is not set");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.available()) {
      std::cout << "skipped here, mount namespaces are not allowed: " << c.name << "\n";
      continue;
    }
    Sandbox box;
    testing::ChildOptions options = box.options();
    c.prepare(box, options);  // a later entry for the same variable wins
    if (HasFatalFailure()) return;
    const auto start = std::chrono::steady_clock::now();
    testing::ChildProcess zarno(options);
    int status = zarno.wait_exit(30s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    Lines err = box.err_lines();
    ASSERT_FALSE(err.empty());
    EXPECT_FALSE(fs::exists(box.home / ".local" / "share" / "zarno"));  // no other folder taken
    std::string expected = c.error(box);
    if (expected.back() == ' ') {
      EXPECT_TRUE(err.back().starts_with(expected)) << err.back();
      EXPECT_GT(err.back().size(), expected.size());
    } else {
      EXPECT_EQ(err.back(), expected);
    }
  }
}

// A file with a damaged page, or beside another file's hot journal or write-ahead log (a database
// restored from a backup after a crash), stops the program with 101 before anything is written:
// the file, the journal and the log are left byte for byte as they were.
TEST(Startup, ADamagedFileOrAnotherFilesJournalStopsWith101AndIsLeftAsItIs) {
  // A file still in rollback mode of 3,000 activities in `transactions` transactions (each moves
  // its change counter on).
  const auto seed = [](const fs::path& path, const std::string& word, int transactions) {
    ASSERT_TRUE(Database::open(path).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (int t = 0; t < transactions; ++t) {
      const std::string sql = fmt::format(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
          "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds) SELECT "
          "'2024-01-15T08:00:00+00:00', 'code', '{} ' || i || printf('%.200c', '.'), 5 FROM n",
          3000 / transactions, word);
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& db, const fs::path& scratch)> damage;
    std::string error_start;
  };
  const Case cases[] = {
      {"a page overwritten",
       [](const fs::path& db, const fs::path&) { testing::overwrite_page(db, 100); },
       "Failed to initialize database: the database file is damaged: "},
      {"another file's hot journal",
       [&](const fs::path& db, const fs::path& scratch) {
         seed(scratch / "other.db", "theirs", 30);
         testing::write_hot_journal(db.string() + "-journal",
                                    testing::file_bytes(scratch / "other.db"));
       },
       "Failed to initialize database: the database file is damaged: zarno.db-journal is a "
       "journal of another database file"},
      // The log another file's run left when it was killed.
      {"another file's write-ahead log",
       [&](const fs::path& db, const fs::path& scratch) {
         auto other = Database::open(scratch / "other.db");
         ASSERT_TRUE(other);
         Activity a;
         a.timestamp = "2024-01-15T08:00:00+00:00";
         a.app_name = "code";
         a.window_title = "theirs";
         ASSERT_TRUE(other->insert_activity(a));
         testing::write_file(db.string() + "-wal",
                             testing::file_bytes(scratch / "other.db-wal"));
       },
       "Failed to initialize database: the database file is damaged: zarno.db-wal is a log of "
       "another database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const fs::path db = box.data / "zarno" / "zarno.db";
    fs::create_directories(db.parent_path());
    seed(db, "ours", 1);
    c.damage(db, box.tmp.path());
    if (HasFatalFailure()) return;
    const std::string file = testing::file_bytes(db);
    const std::string journal = testing::file_bytes(db.string() + "-journal");
    const std::string log = testing::file_bytes(db.string() + "-wal");

    testing::ChildProcess zarno(box.options());
    const int status = zarno.wait_exit(30s);
    ASSERT_NE(status, -1) << "still running";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    const Lines err = box.err_lines();
    ASSERT_FALSE(err.empty());
    EXPECT_TRUE(err.back().starts_with(c.error_start)) << err.back();
    EXPECT_EQ(testing::file_bytes(db), file);
    EXPECT_EQ(testing::file_bytes(db.string() + "-journal"), journal);
    EXPECT_EQ(testing::file_bytes(db.string() + "-wal"), log);
  }
}

// --help, --version and an option the program does not know answer at once: no display, no
// configuration read (a broken one stands in the folder), no data folder made. --hidden starts
// the program as any start does, so the broken configuration stops it.
TEST(Startup, TheCommandLineAnswersBeforeAnythingIsOpened) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::function<void(const Sandbox&)> check;
  };
  const Case cases[] = {
      {{"--version"},
       0,
       [](const Sandbox& b) {
         EXPECT_EQ(b.out_lines(), Lines{"zarno " + build_app_context().version});
         EXPECT_EQ(b.err_lines(), Lines{});
       }},
      {{"--hidden", "--help"},
       0,
       [](const Sandbox& b) {
         const Lines out = b.out_lines();
         ASSERT_FALSE(out.empty());
         EXPECT_EQ(out[0], "Usage: zarno [--hidden]");
         const std::string db = (b.data / "zarno" / "zarno.db").string();
         EXPECT_EQ(std::count_if(out.begin(), out.end(),
                                 [&](const std::string& l) { return l.ends_with(": " + db); }),
                   1);
         EXPECT_EQ(b.err_lines(), Lines{});
       }},
      {{"--bogus"},
       2,
       [](const Sandbox& b) {
         EXPECT_EQ(b.out_lines(), Lines{});
         EXPECT_EQ(b.err_lines(), (Lines{"zarno: unrecognized option '--bogus'",
                                         "Try 'zarno --help' for more information."}));
       }},
      {{"--hidden"},
       101,
       [](const Sandbox& b) {
         const Lines err = b.err_lines();
         ASSERT_FALSE(err.empty());
         EXPECT_TRUE(err.back().starts_with("Failed to load config file: ")) << err.back();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Sandbox box;
    std::ofstream(box.cwd / "zarno.config.json") << "{\"app\": ";
    testing::ChildOptions options = box.options();
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.env.push_back({"DISPLAY", std::nullopt});
    options.env.push_back({"WAYLAND_DISPLAY", std::nullopt});
    testing::ChildProcess zarno(options);
    const int status = zarno.wait_exit(30s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    c.check(box);
    if (c.exit_code != 101) {
      EXPECT_FALSE(fs::exists(box.data / "zarno"));
    }
  }
}

TEST(Startup, FilesOfAnEarlierRunOpenToOthersBecomeOwnerOnlyAndItIsSaid) {
  Sandbox box;
  const fs::path dir = box.data / "zarno";
  const fs::path db = dir / "zarno.db";
  fs::create_directories(dir);
  std::ofstream(db).close();  // an empty file is an empty database
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(db, fs::perms(0644));
  testing::ChildProcess zarno(box.options());
  ASSERT_TRUE(wait_for(zarno, [&] {
    auto lines = box.out_lines();
    return !lines.empty() && lines.back().starts_with("Screenshot capture initialized");
  })) << read_file(box.err);
  EXPECT_EQ(fs::status(db).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms(0700));
  Lines lines = box.out_lines();
  auto said = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("🔒 "); });
  ASSERT_NE(said, lines.end());
  EXPECT_EQ(*said, "🔒 Made private (owner-only, they were open to others): " + quoted(dir) + ", " +
                       quoted(db));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("🔒 "); }),
            1);
  zarno.stop();
}

// Another process holds the database: a write lock costs start-up one wait, said on the console,
// and the settings keep their values, said too (also when an activity left open by a hard kill is
// to be kept first: the one wait is then for it); a lock that keeps out readers too (a WAL file
// held in exclusive locking mode) stops start-up, said too.
TEST(Startup, ALockOfAnotherProcessIsWaitedOutOnceAndSaid) {
  struct Case {
    const char* begin;
    std::string waits_for;
    bool starts;
    bool left_open = false;
  };
  for (const Case& c : {Case{"BEGIN IMMEDIATE", "to store the start-up settings", true},
                        Case{"BEGIN IMMEDIATE", "to keep the activities left open", true, true},
                        Case{"PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", "to open it",
                             false}}) {
    SCOPED_TRACE(c.begin);
    Sandbox box;
    const fs::path db = box.data / "zarno" / "zarno.db";
    {
      testing::ChildProcess first(box.options());
      ASSERT_TRUE(wait_for(first, [&] {
        auto lines = box.out_lines();
        return !lines.empty() && lines.back().starts_with("Screenshot capture initialized");
      }));
    }
    put_setting(db, "idle_threshold_seconds", "600");
    if (c.left_open) {
      sqlite3* killed = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &killed), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(killed,
                             "INSERT INTO open_activities (slot, timestamp, app_name) VALUES "
                             "('s', '2024-01-15T08:00:00+00:00', 'code')",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(killed);
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, c.begin, nullptr, nullptr, nullptr), SQLITE_OK);
    if (!c.starts) {
      ASSERT_EQ(sqlite3_exec(holder, "DELETE FROM sync_queue", nullptr, nullptr, nullptr),
                SQLITE_OK);
    }

    const auto start = std::chrono::steady_clock::now();
    testing::ChildProcess zarno(box.options());
    const std::string said =
        "⏳ Another process holds the database locked: waiting up to 5 s for it " + c.waits_for;
    if (c.starts) {
      std::string window;
      ASSERT_TRUE(wait_for(zarno, [&] {
        window = run_tool("xdotool search --onlyvisible --name '^Zarno$' 2>/dev/null | head -1");
        return !window.empty();
      })) << read_file(box.err);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
      Lines lines = box.out_lines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << read_file(box.out);
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.starts_with("⏳ "); }),
                1)
          << "one wait in all";
      sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
      EXPECT_EQ(settings_rows(db)["idle_threshold_seconds"], "600");  // none of the five written
      Lines err = box.err_lines();
      EXPECT_EQ(std::count_if(err.begin(), err.end(),
                              [](const std::string& l) {
                                return l.starts_with("⚠️  Start-up settings not stored: ");
                              }),
                1)
          << "and that is said";
      zarno.stop();
    } else {
      int status = zarno.wait_exit(30s);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 101);
      Lines lines = box.out_lines();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << read_file(box.out);
      Lines err = box.err_lines();
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err.back(), "Failed to initialize database: database is locked");
    }
    sqlite3_close(holder);
  }
}

// Two starts on one home: the second hands over to the first (whose window shows again) and ends
// with 0 before it opens the database, so one program tracks. Without a session bus the lock
// file beside the database ends the second the same way.
TEST(Startup, ASecondStartHandsOverToTheFirstAndEndsWithZero) {
  testing::PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
  struct Case {
    std::string name;
    std::string session_bus;
    std::string second_says;
  };
  Sandbox box;  // for the folder names only
  const Case cases[] = {
      {"session bus", bus.address(), "👋 Zarno is already running: its window is shown instead"},
      {"no session bus", "unix:path=" + (box.tmp / "no-session-bus").string(),
       "👋 Zarno is already running on this data folder (" +
           quoted(box.data / "zarno" / "zarno.lock") + " is locked)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox run;
    run.data = box.data;  // the same data folder for both cases is fine: one runs at a time
    testing::ChildOptions first_options = run.options();
    first_options.env.push_back({"XDG_DATA_HOME", box.data.string()});
    first_options.env.push_back({"DBUS_SESSION_BUS_ADDRESS", c.session_bus});
    testing::ChildProcess first(first_options);
    std::string window;
    ASSERT_TRUE(wait_for(first, [&] {
      window = run_tool("xdotool search --onlyvisible --name '^Zarno$' 2>/dev/null | head -1");
      return !window.empty();
    })) << read_file(run.err);
    window.pop_back();
    run_tool("xdotool windowunmap --sync " + window);

    testing::ChildOptions second_options = first_options;
    second_options.stdout_path = (run.tmp / "second-out.txt").string();
    second_options.stderr_path = (run.tmp / "second-err.txt").string();
    testing::ChildProcess second(second_options);
    int status = second.wait_exit(30s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Lines said = split_lines(read_file(run.tmp / "second-out.txt"));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), c.second_says);
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& l) { return l.starts_with("Database "); }),
              0);

    EXPECT_TRUE(first.running());
    if (c.name == "session bus") {
      EXPECT_TRUE(wait_for(first, [&] {
        auto lines = run.out_lines();
        return !lines.empty() && lines.back() == "👋 Zarno was started again: showing this window";
      })) << read_file(run.out);
      EXPECT_TRUE(wait_for(first, [&] {
        return !run_tool("xdotool search --onlyvisible --name '^Zarno$' 2>/dev/null").empty();
      }));
    }
    first.stop();
  }
}

}  // namespace
}  // namespace zarno
