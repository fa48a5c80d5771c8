// Local database benchmark: the program's hot queries on a file seeded with 500,000 activities,
// 10,000 screenshots of 100 KB (--screenshot-kb) and 50,000 AI contexts, each beside the same SQL run through the
// sqlite3 library directly on a second connection to the same file (the floor). Rounds of the two
// sides alternate so both see the same disk and cache.
//
//   db_bench [--dir FOLDER] [--activities N] [--screenshots N] [--screenshot-kb N]
//            [--ai-contexts N] [--rounds N]
//
// FOLDER defaults to a new folder under the temp folder, removed at the end (also after a
// failure); a given FOLDER is kept, and a zarno.db already seeded there with at least the wanted
// rows is reused. Smaller --activities/--screenshots give a quick run.
//
// The insert and the marking are measured twice: as the program runs them (SQLite's default
// journal and synchronous modes, so each commit waits for the disk), and with PRAGMA
// synchronous = OFF on both connections, which leaves the work of the code and of SQLite without
// the disk's flushes. The activity list is measured once more with the allocator keeping freed
// memory, which shows what faulting in fresh pages costs it. The report ends with the machine's
// load, the cost of one fsync and of one page fault, the plans of the indexed queries, the page's
// refresh and the screenshot counts as they were written before (a full walk of the timestamp
// index, a full scan of every screenshot row) and which goals were met.
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "platform/linux/posix_files.h"
#include "util/console.h"
#include "util/time_text.h"

namespace {

using namespace std::chrono;
using zarno::Activity;
using zarno::Database;

struct Options {
  std::filesystem::path dir;
  int activities = 500'000;
  int screenshots = 10'000;
  int screenshot_kb = 100;
  int ai_contexts = 50'000;
  int rounds = 200;
};

// The temp folder to remove when the run ends, also by a failure.
std::filesystem::path g_temp_dir;

void remove_temp_dir() {
  if (g_temp_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_temp_dir, ec);
  g_temp_dir.clear();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "db_bench: %s\n", what.c_str());
  remove_temp_dir();
  std::exit(1);
}

int parse_count(const std::string& arg, const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1) {
    fail(fmt::format("{} needs a positive whole number, not \"{}\"", arg, text));
  }
  return value;
}

// A plain connection: the floor, and the seeding.
class Raw {
 public:
  explicit Raw(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      fail(std::string("open: ") + sqlite3_errmsg(db_));
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Raw() { sqlite3_close_v2(db_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      fail(fmt::format("{}: {}", sql, message ? message : "?"));
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      fail(fmt::format("{}: {}", sql, sqlite3_errmsg(db_)));
    }
    return stmt;
  }
  void step_done(sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_errmsg(db_));
  }
  int64_t count(const char* sql) {
    sqlite3_stmt* stmt = prepare(sql);
    if (sqlite3_step(stmt) != SQLITE_ROW) fail(sqlite3_errmsg(db_));
    const int64_t n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

const std::vector<std::string>& app_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v = {"code",     "firefox", "Slack",   "chromium", "thunderbird",
                                  "zoom",     "Teams",   "gimp",    "inkscape", "libreoffice",
                                  "Terminal", "vlc",     "spotify", "obsidian", "postman"};
    for (int i = 0; v.size() < 60; ++i) v.push_back(fmt::format("tool-{}", i));
    return v;
  }();
  return names;
}

zarno::UtcTime seed_start() { return zarno::UtcTime(sys_days(year(2023) / 6 / 1) + hours(8)); }

void seed(const std::filesystem::path& path, const Options& o) {
  Raw raw(path);
  raw.exec("PRAGMA synchronous = OFF");
  raw.exec("BEGIN");
  sqlite3_stmt* ins = raw.prepare(
      "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds, "
      "focus_duration_seconds, is_active, is_meeting, meeting_platform, category, "
      "synced_to_cloud, last_synced_at, cloud_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
      "?10, ?11, ?12)");
  const auto& apps = app_names();
  for (int i = 0; i < o.activities; ++i) {
    const std::string& app = apps[static_cast<size_t>(i * 7 + i / 13) % apps.size()];
    const bool synced = i < o.activities - 20'000;
    bind_text(ins, 1, zarno::to_rfc3339(seed_start() + seconds(30) * i + milliseconds(i % 1000)));
    bind_text(ins, 2, app);
    bind_text(ins, 3, fmt::format("Document {} — {}", i % 5000, app));
    sqlite3_bind_int(ins, 4, 5 + i % 300);
    sqlite3_bind_int(ins, 5, 5 + i % 400);
    sqlite3_bind_int(ins, 6, i % 10 != 0);
    sqlite3_bind_int(ins, 7, app == "zoom" || app == "Teams");
    if (app == "zoom") {
      bind_text(ins, 8, "Zoom");
    } else {
      sqlite3_bind_null(ins, 8);
    }
    if (i % 3 != 0) {
      bind_text(ins, 9, fmt::format("Category {}", app.size() % 7));
    } else {
      sqlite3_bind_null(ins, 9);
    }
    sqlite3_bind_int(ins, 10, synced);
    if (synced) {
      bind_text(ins, 11, "2024-01-01T00:00:00+00:00");
      bind_text(ins, 12, fmt::format("seed-{}", i));
    } else {
      sqlite3_bind_null(ins, 11);
      sqlite3_bind_null(ins, 12);
    }
    raw.step_done(ins);
    sqlite3_reset(ins);
    if (i % 20'000 == 19'999) {
      raw.exec("COMMIT");
      raw.exec("BEGIN");
    }
  }
  sqlite3_finalize(ins);
  raw.exec("COMMIT");

  std::vector<uint8_t> image(static_cast<size_t>(o.screenshot_kb) * 1024);
  uint64_t x = 88172645463325252ull;
  sqlite3_stmt* shot = raw.prepare(
      "INSERT INTO screenshots (timestamp, compressed_image, image_hash, file_size_bytes, "
      "window_title, app_name, is_duplicate, sent_to_ai, ai_context_id, deleted_at) VALUES (?1, "
      "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  raw.exec("BEGIN");
  for (int i = 0; i < o.screenshots; ++i) {
    for (auto& b : image) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<uint8_t>(x);
    }
    const std::string& app = apps[static_cast<size_t>(i) % apps.size()];
    bind_text(shot, 1, zarno::to_rfc3339(seed_start() + hours(24 * 200) + seconds(60) * i));
    sqlite3_bind_blob64(shot, 2, image.data(), image.size(), SQLITE_TRANSIENT);
    bind_text(shot, 3, fmt::format("{}", x));
    sqlite3_bind_int64(shot, 4, static_cast<int64_t>(image.size()));
    bind_text(shot, 5, fmt::format("Window {}", i));
    bind_text(shot, 6, app);
    sqlite3_bind_int(shot, 7, i % 10 == 0);
    const bool sent = i % 10 != 0 && i < o.screenshots * 6 / 10;
    sqlite3_bind_int(shot, 8, sent);
    if (sent) {
      bind_text(shot, 9, fmt::format("ctx-{}", i / 5));
    } else {
      sqlite3_bind_null(shot, 9);
    }
    if (i % 50 == 7) {
      bind_text(shot, 10, "2024-01-01 00:00:00");
    } else {
      sqlite3_bind_null(shot, 10);
    }
    raw.step_done(shot);
    sqlite3_reset(shot);
    if (i % 1000 == 999) {
      raw.exec("COMMIT");
      raw.exec("BEGIN");
    }
  }
  sqlite3_finalize(shot);
  raw.exec("COMMIT");
}

// AI contexts one per five minutes, as the AI task stores them (created_at a little after the
// period, the way the default CURRENT_TIMESTAMP dates them).
void seed_ai_contexts(const std::filesystem::path& path, int first, int count) {
  Raw raw(path);
  raw.exec("PRAGMA synchronous = OFF");
  raw.exec("BEGIN");
  sqlite3_stmt* ins = raw.prepare(
      "INSERT INTO ai_contexts (id, screenshot_ids, detected_task, category, extracted_text, "
      "topics, sentiment, confidence_score, ai_model, processing_time_ms, period_start, "
      "period_end, created_at, synced_to_cloud) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12, ?13, ?14)");
  for (int i = first; i < first + count; ++i) {
    const auto start = seed_start() + minutes(5) * i;
    bind_text(ins, 1, fmt::format("bench-ctx-{}", i));
    bind_text(ins, 2,
              fmt::format("[{},{},{},{},{}]", 5 * i, 5 * i + 1, 5 * i + 2, 5 * i + 3, 5 * i + 4));
    bind_text(ins, 3, fmt::format("Reviewing change {} of the billing service", i % 700));
    bind_text(ins, 4, i % 4 == 0 ? "Communication" : "Development");
    bind_text(ins, 5,
              fmt::format("diff --git a/src/billing/{}.cpp b/src/billing/{}.cpp", i % 90, i % 90));
    bind_text(ins, 6, R"(["code review","billing"])");
    bind_text(ins, 7, "focused");
    sqlite3_bind_double(ins, 8, 0.5 + (i % 50) / 100.0);
    bind_text(ins, 9, "gemini-2.0-flash-exp");
    sqlite3_bind_int(ins, 10, 800 + i % 900);
    bind_text(ins, 11, zarno::to_rfc3339(start));
    bind_text(ins, 12, zarno::to_rfc3339(start + minutes(4)));
    // "YYYY-MM-DD HH:MM:SS", the form CURRENT_TIMESTAMP writes.
    std::string created = zarno::to_rfc3339(start + minutes(5) + seconds(i % 40)).substr(0, 19);
    created[10] = ' ';
    bind_text(ins, 13, created);
    sqlite3_bind_int(ins, 14, i % 10 != 0);
    raw.step_done(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  raw.exec("COMMIT");
}

struct Sample {
  std::vector<double> ms;
  double percentile(double p) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return 0;
    size_t rank = static_cast<size_t>(p * static_cast<double>(ms.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, ms.size());
    return ms[rank - 1];
  }
};

double time_ms(const std::function<void()>& f) {
  const auto start = steady_clock::now();
  f();
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

struct Row {
  std::string name;
  Sample ours;
  Sample floor;
};

// Runs `ours` and `floor` alternately `rounds` times each, after one untimed warm-up of each.
Row measure(std::string name, int rounds, const std::function<void(int)>& ours,
            const std::function<void(int)>& floor) {
  Row row{std::move(name), {}, {}};
  ours(-1);
  floor(-2);
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      row.ours.ms.push_back(time_ms([&] { ours(r); }));
      row.floor.ms.push_back(time_ms([&] { floor(r); }));
    } else {
      row.floor.ms.push_back(time_ms([&] { floor(r); }));
      row.ours.ms.push_back(time_ms([&] { ours(r); }));
    }
  }
  return row;
}

template <typename T>
T check(zarno::Result<T> r, const char* what) {
  if (!r) fail(fmt::format("{}: {}", what, r.error()));
  return std::move(r).value();
}

void check(const zarno::Status& s, const char* what) {
  if (!s) fail(fmt::format("{}: {}", what, s.error()));
}

double fsync_ms(const std::filesystem::path& dir) {
  const auto path = dir / "fsync-probe";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  Sample s;
  const std::string block(4096, 'x');
  for (int i = 0; i < 20; ++i) {
    s.ms.push_back(time_ms([&] {
      if (::write(fd, block.data(), block.size()) < 0) return;
      ::fsync(fd);
    }));
  }
  ::close(fd);
  std::filesystem::remove(path);
  return s.percentile(0.5);
}

// Microseconds to fault in one 4 KB page of fresh memory (p50 of five 8 MB maps): what a list
// that builds megabytes of records and JSON pays when the allocator has handed its freed memory
// back to the system since the last call, and the floor, which builds nothing, does not.
double page_fault_us() {
  constexpr size_t kBytes = 8u << 20;
  constexpr size_t kPage = 4096;
  Sample s;
  for (int i = 0; i < 5; ++i) {
    void* map = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return 0;
    auto* bytes = static_cast<volatile char*>(map);
    s.ms.push_back(time_ms([&] {
      for (size_t at = 0; at < kBytes; at += kPage) bytes[at] = 1;
    }));
    ::munmap(map, kBytes);
  }
  return s.percentile(0.5) * 1000 / (kBytes / kPage);
}

// The plan SQLite picks for `sql`, one line per step.
std::string query_plan(Raw& raw, const std::string& sql) {
  sqlite3_stmt* q = raw.prepare(("EXPLAIN QUERY PLAN " + sql).c_str());
  bind_text(q, 1, "code");
  std::string plan;
  while (sqlite3_step(q) == SQLITE_ROW) {
    if (!plan.empty()) plan += "; ";
    plan += reinterpret_cast<const char*>(sqlite3_column_text(q, 3));
  }
  sqlite3_finalize(q);
  return plan;
}

// The statements the program runs, as the floor runs them.
constexpr const char* kCategorySql =
    "SELECT category FROM activities WHERE LOWER(app_name) = LOWER(?1) AND category IS NOT NULL "
    "ORDER BY id DESC LIMIT 1";
constexpr const char* kInsertSql =
    "INSERT INTO activities (timestamp, app_name, window_title, url, file_path, "
    "duration_seconds, focus_duration_seconds, is_active, is_meeting, meeting_platform, "
    "category, project_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char* kRecentActivitiesSql =
    "SELECT id, timestamp, app_name, window_title, url, file_path, duration_seconds, "
    "focus_duration_seconds, is_active, is_meeting, meeting_platform, category, project_name, "
    "synced_to_cloud, last_synced_at, cloud_id FROM activities ORDER BY timestamp DESC LIMIT ?1";
constexpr const char* kMarkSql =
    "UPDATE activities SET synced_to_cloud = 1, last_synced_at = ?1, cloud_id = ?2 WHERE id = ?3";
constexpr const char* kRecentScreenshotsSql =
    "SELECT id, timestamp, window_title, app_name, file_size_bytes, is_duplicate, sent_to_ai "
    "FROM screenshots WHERE deleted_at IS NULL ORDER BY timestamp DESC LIMIT ?1";
constexpr const char* kRecentAiContextsSql =
    "SELECT id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment, "
    "confidence_score, synced_to_cloud, period_start, created_at FROM ai_contexts ORDER BY "
    "created_at DESC LIMIT ?1";
// The AI panel's page size.
constexpr int kAiPanelLimit = 200;
// The page's refresh every 30 s: the rows after the newest it has.
constexpr const char* kRefreshSql =
    "SELECT id, timestamp, app_name, window_title, url, file_path, duration_seconds, "
    "focus_duration_seconds, is_active, is_meeting, meeting_platform, category, project_name, "
    "synced_to_cloud, last_synced_at, cloud_id FROM activities WHERE id > ?2 ORDER BY "
    "+timestamp DESC LIMIT ?1";
// The same as it was written before: the planner walks the whole timestamp index.
constexpr const char* kRefreshBeforeSql =
    "SELECT id, timestamp, app_name, window_title, url, file_path, duration_seconds, "
    "focus_duration_seconds, is_active, is_meeting, meeting_platform, category, project_name, "
    "synced_to_cloud, last_synced_at, cloud_id FROM activities WHERE id > ?2 ORDER BY "
    "timestamp DESC LIMIT ?1";
constexpr const char* kStatsSql[] = {
    "SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NULL",
    "SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1 AND deleted_at IS NULL",
    "SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 0 AND is_duplicate = 0 AND deleted_at "
    "IS NULL",
    "SELECT COUNT(*) FROM screenshots WHERE is_duplicate = 1 AND deleted_at IS NULL",
    "SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NOT NULL",
};

constexpr int kMarkBatch = 1000;

// The floor of a list: `sql` with its limit, every column of every row read (texts as bytes,
// the rest as integers).
void read_every_column(Raw& raw, const char* sql, int limit) {
  sqlite3_stmt* q = raw.prepare(sql);
  sqlite3_bind_int(q, 1, limit);
  size_t bytes = 0;
  while (sqlite3_step(q) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(q); ++c) {
      if (sqlite3_column_type(q, c) == SQLITE_TEXT) {
        sqlite3_column_text(q, c);
        bytes += static_cast<size_t>(sqlite3_column_bytes(q, c));
      } else {
        bytes += static_cast<size_t>(sqlite3_column_int64(q, c));
      }
    }
  }
  sqlite3_finalize(q);
  if (bytes == 0) fail("empty floor read");
}

// The 1, 5 and 15 minute load averages of the machine.
std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "unknown";
  double one = 0, five = 0, fifteen = 0;
  const int read = std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(f);
  if (read != 3) return "unknown";
  return fmt::format("{:.2f} {:.2f} {:.2f}", one, five, fifteen);
}

// Makes the activities with ids in [first, first + count) unsynchronised again, so that each
// mark round changes rows the way the sync cycle does (out of the unsynced index, a new cloud
// id) whatever an earlier run left in a kept folder.
void unmark(Raw& raw, int64_t first, int64_t count) {
  sqlite3_stmt* u = raw.prepare(
      "UPDATE activities SET synced_to_cloud = 0, last_synced_at = NULL, cloud_id = NULL WHERE "
      "id >= ?1 AND id < ?2");
  sqlite3_bind_int64(u, 1, first);
  sqlite3_bind_int64(u, 2, first + count);
  raw.step_done(u);
  sqlite3_finalize(u);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--dir") {
      o.dir = next();
    } else if (arg == "--activities") {
      o.activities = parse_count(arg, next());
    } else if (arg == "--screenshots") {
      o.screenshots = parse_count(arg, next());
    } else if (arg == "--screenshot-kb") {
      o.screenshot_kb = parse_count(arg, next());
    } else if (arg == "--ai-contexts") {
      o.ai_contexts = parse_count(arg, next());
    } else if (arg == "--rounds") {
      o.rounds = parse_count(arg, next());
    } else {
      fail("unknown argument " + arg);
    }
  }
  if (o.activities < 20'000) fail("--activities needs at least 20000 rows");
  if (o.dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "db-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    o.dir = pattern;
    g_temp_dir = o.dir;
  }
  if (auto made = zarno::PosixFiles().create_private_folder(o.dir); !made) fail(made.error());
  const auto path = o.dir / "zarno.db";

  auto opened = Database::open(path);
  if (!opened) fail("Database::open: " + opened.error());
  Database db = std::move(opened).value();
  {
    Raw probe(path);
    if (probe.count("SELECT COUNT(*) FROM activities") < o.activities ||
        probe.count("SELECT COUNT(*) FROM screenshots") < o.screenshots) {
      std::printf("seeding %d activities and %d screenshots of %d KB in %s ...\n", o.activities,
                  o.screenshots, o.screenshot_kb, path.c_str());
      std::fflush(stdout);
      const double seconds_taken = time_ms([&] { seed(path, o); }) / 1000;
      std::printf("seeded in %.1f s\n", seconds_taken);
    }
    if (const int64_t have = probe.count("SELECT COUNT(*) FROM ai_contexts");
        have < o.ai_contexts) {
      std::printf("seeding %lld AI contexts ...\n", static_cast<long long>(o.ai_contexts - have));
      std::fflush(stdout);
      seed_ai_contexts(path, static_cast<int>(have), o.ai_contexts - static_cast<int>(have));
    }
  }
  Raw raw(path);
  const auto& apps = app_names();
  const int64_t first_id = raw.count("SELECT MIN(id) FROM activities");
  const std::string load_before = load_average();
  zarno::console::Capture quiet;  // the operations' own console lines

  // 1. What the tracking loop does per closed activity: the category look-up, then the insert.
  auto insert_ours = [&](int r) {
    Activity a;
    a.timestamp = zarno::to_rfc3339(seed_start() + hours(24 * 400) + seconds(r + 10));
    a.app_name = apps[static_cast<size_t>(r + 100) % apps.size()];
    a.window_title = "Benchmark window";
    a.duration_seconds = 42;
    a.focus_duration_seconds = 60;
    a.category = check(db.get_category_for_app(a.app_name), "get_category_for_app");
    check(db.insert_activity(a), "insert_activity");
  };
  auto insert_floor = [&](int r) {
    const std::string& app = apps[static_cast<size_t>(r + 100) % apps.size()];
    sqlite3_stmt* q = raw.prepare(kCategorySql);
    bind_text(q, 1, app);
    std::string category;
    const bool found = sqlite3_step(q) == SQLITE_ROW;
    if (found) category = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
    sqlite3_stmt* ins = raw.prepare(kInsertSql);
    bind_text(ins, 1, zarno::to_rfc3339(seed_start() + hours(24 * 400) + seconds(r + 10)));
    bind_text(ins, 2, app);
    bind_text(ins, 3, "Benchmark window");
    sqlite3_bind_null(ins, 4);
    sqlite3_bind_null(ins, 5);
    sqlite3_bind_int(ins, 6, 42);
    sqlite3_bind_int(ins, 7, 60);
    sqlite3_bind_int(ins, 8, 1);
    sqlite3_bind_int(ins, 9, 0);
    sqlite3_bind_null(ins, 10);
    if (found) {
      bind_text(ins, 11, category);
    } else {
      sqlite3_bind_null(ins, 11);
    }
    sqlite3_bind_null(ins, 12);
    raw.step_done(ins);
    sqlite3_finalize(ins);
  };

  // 2. The sync cycle's marking of one uploaded batch: each round takes the next block of seeded
  // rows, alternating between the two sides; the blocks are made unsynced before each row of
  // rounds (blocks wrap round only when the file has too few rows for the rounds).
  const int64_t blocks = o.activities / kMarkBatch;
  int64_t block = 0;
  int mark_serial = 0;
  auto batch_ids = [&] {
    std::vector<int64_t> ids(kMarkBatch);
    const int64_t first = first_id + (block++ % blocks) * kMarkBatch;
    for (int i = 0; i < kMarkBatch; ++i) ids[static_cast<size_t>(i)] = first + i;
    return ids;
  };
  auto prepare_marks = [&] {
    block = 0;
    unmark(raw, first_id, std::min<int64_t>(blocks, 2 * o.rounds + 2) * kMarkBatch);
  };
  auto mark_ours = [&](int) {
    const auto ids = batch_ids();
    const int serial = ++mark_serial;
    std::vector<std::string> clouds;
    clouds.reserve(kMarkBatch);
    for (int i = 0; i < kMarkBatch; ++i) clouds.push_back(fmt::format("bench-{}-{}", serial, i));
    check(db.mark_activities_synced(ids, clouds), "mark_activities_synced");
  };
  auto mark_floor = [&](int) {
    const auto ids = batch_ids();
    const int serial = ++mark_serial;
    raw.exec("BEGIN");
    sqlite3_stmt* u = raw.prepare(kMarkSql);
    const std::string now = zarno::to_rfc3339(time_point_cast<nanoseconds>(system_clock::now()));
    for (int i = 0; i < kMarkBatch; ++i) {
      bind_text(u, 1, now);
      bind_text(u, 2, fmt::format("bench-{}-{}", serial, i));
      sqlite3_bind_int64(u, 3, ids[static_cast<size_t>(i)]);
      raw.step_done(u);
      if (sqlite3_changes(raw.handle()) != 1) fail("floor marked no row");
      sqlite3_reset(u);
    }
    sqlite3_finalize(u);
    raw.exec("COMMIT");
  };

  auto set_sync = [&](const char* sql) {
    check(zarno::db::execute(db.raw_handle(), sql), sql);
    raw.exec(sql);
  };
  Row insert = measure("insert_activity + category look-up", o.rounds, insert_ours, insert_floor);
  set_sync("PRAGMA synchronous = OFF");
  Row insert_no_fsync = measure("  the same without fsync", o.rounds, insert_ours, insert_floor);
  set_sync("PRAGMA synchronous = FULL");

  prepare_marks();
  Row mark = measure("mark_activities_synced(1000)", o.rounds, mark_ours, mark_floor);
  set_sync("PRAGMA synchronous = OFF");
  prepare_marks();
  Row mark_no_fsync = measure("  the same without fsync", o.rounds, mark_ours, mark_floor);
  set_sync("PRAGMA synchronous = FULL");

  // 3. The screenshot gallery's list.
  Row shots = measure(
      "get_recent_screenshots(500)", o.rounds,
      [&](int) { check(db.get_recent_screenshots(500), "get_recent_screenshots"); },
      [&](int) {
        sqlite3_stmt* q = raw.prepare(kRecentScreenshotsSql);
        sqlite3_bind_int(q, 1, 500);
        size_t n = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
          sqlite3_column_text(q, 1);
          sqlite3_column_text(q, 2);
          sqlite3_column_text(q, 3);
          n += static_cast<size_t>(sqlite3_column_int64(q, 4) + sqlite3_column_int(q, 5) +
                                   sqlite3_column_int(q, 6));
        }
        sqlite3_finalize(q);
        if (n == 0) fail("empty floor read");
      });

  // 4. The five screenshot counts.
  Row stats = measure(
      "get_screenshot_stats", o.rounds,
      [&](int) { check(db.get_screenshot_stats(), "get_screenshot_stats"); },
      [&](int) {
        for (const char* sql : kStatsSql) raw.count(sql);
      });
  // 4b. The page's refresh with nothing new (after the newest id), and with 1,000 new rows.
  const int64_t newest = raw.count("SELECT MAX(id) FROM activities");
  auto refresh_floor = [&](const char* sql, int64_t after) {
    sqlite3_stmt* q = raw.prepare(sql);
    sqlite3_bind_int(q, 1, 10'000);
    sqlite3_bind_int64(q, 2, after);
    while (sqlite3_step(q) == SQLITE_ROW) sqlite3_column_text(q, 3);
    sqlite3_finalize(q);
  };
  Row refresh = measure(
      "refresh: rows after the newest id", o.rounds,
      [&](int) {
        const auto list = check(db.get_activities_after(newest, 10'000), "get_activities_after");
        (void)zarno::to_json(std::span<const Activity>(list));
      },
      [&](int) { refresh_floor(kRefreshSql, newest); });
  Row refresh_1000 = measure(
      "  the same with 1000 new rows", o.rounds,
      [&](int) {
        const auto list =
            check(db.get_activities_after(newest - 1000, 10'000), "get_activities_after");
        (void)zarno::to_json(std::span<const Activity>(list));
      },
      [&](int) { refresh_floor(kRefreshSql, newest - 1000); });
  // As written before; a few rounds only, each walks the whole file.
  Sample refresh_before, stats_before;
  for (int r = 0; r < 3; ++r) {
    refresh_before.ms.push_back(time_ms([&] { refresh_floor(kRefreshBeforeSql, newest); }));
    stats_before.ms.push_back(time_ms([&] {
      for (const char* sql : kStatsSql) {
        std::string unindexed(sql);
        unindexed.replace(unindexed.find(" WHERE"), 0, " NOT INDEXED");
        raw.count(unindexed.c_str());
      }
    }));
  }

  // 5. The AI panel's list, newest first.
  Row ai_list = measure(
      "get_recent_ai_contexts(200)", o.rounds,
      [&](int) { check(db.get_recent_ai_contexts(kAiPanelLimit), "get_recent_ai_contexts"); },
      [&](int) { read_every_column(raw, kRecentAiContextsSql, kAiPanelLimit); });

  // 6. The activity list the web page asks for, with its JSON answer; the floor reads every
  // column of every row.
  size_t json_bytes = 0;
  auto list_ours = [&](int) {
    auto activities = check(db.get_recent_activities(10'000), "get_recent_activities");
    json_bytes = zarno::to_json(std::span<const Activity>(activities)).size();
  };
  auto list_floor = [&](int) { read_every_column(raw, kRecentActivitiesSql, 10'000); };
  Row list = measure("get_recent_activities(10000) + JSON", o.rounds, list_ours, list_floor);
  // The same with glibc told to keep freed memory instead of handing it back after each call:
  // the difference to the row above is the faulting-in of the ~9 MB of records and JSON the list
  // builds anew each time. A diagnosis, not counted in the goals; it runs last, so no other
  // row is measured under it.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  Row list_kept = measure("  the same, freed memory kept", o.rounds, list_ours, list_floor);

  const std::string load_after = load_average();

  const auto total = raw.count("SELECT COUNT(*) FROM activities");
  std::printf(
      "\ndb_bench: %lld activities, %d screenshots of %d KB, %lld AI contexts, file %s (%.0f "
      "MB)\n",
      static_cast<long long>(total), o.screenshots, o.screenshot_kb,
      static_cast<long long>(raw.count("SELECT COUNT(*) FROM ai_contexts")), path.c_str(),
      static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  std::printf("machine: %u cores, load average before %s, after %s\n",
              std::thread::hardware_concurrency(), load_before.c_str(), load_after.c_str());
  std::printf("one 4 KB write + fsync in this folder: p50 %.2f ms\n", fsync_ms(o.dir));
  std::printf("first touch of a fresh 4 KB page: p50 %.2f us\n", page_fault_us());
  std::printf("activity JSON of 10000 rows: %zu bytes\n", json_bytes);

  // The plans must use the indexes the queries are written for; a scan of 500,000 activities or
  // of every screenshot's row would pass the ratio (the floor scans too) and still be slow.
  struct PlanCheck {
    const char* name;
    const char* sql;
    const char* index;
  };
  bool plans_ok = true;
  std::printf("\nquery plans:\n");
  for (const PlanCheck& c : {
           PlanCheck{"category look-up", kCategorySql, "idx_activities_app_category"},
           PlanCheck{"recent activities", kRecentActivitiesSql, "idx_activities_timestamp"},
           PlanCheck{"mark one row", kMarkSql, "INTEGER PRIMARY KEY"},
           PlanCheck{"recent screenshots", kRecentScreenshotsSql, "idx_screenshots_live"},
           PlanCheck{"refresh after an id", kRefreshSql, "INTEGER PRIMARY KEY (rowid>?)"},
           PlanCheck{"live screenshots", kStatsSql[0], "COVERING INDEX idx_screenshots_state"},
           PlanCheck{"analyzed screenshots", kStatsSql[1], "COVERING INDEX idx_screenshots_state"},
           PlanCheck{"pending screenshots", kStatsSql[2], "COVERING INDEX idx_screenshots_state"},
           PlanCheck{"duplicate screenshots", kStatsSql[3], "COVERING INDEX idx_screenshots_state"},
           PlanCheck{"deleted screenshots", kStatsSql[4], "COVERING INDEX idx_screenshots_state"},
           PlanCheck{"recent AI contexts", kRecentAiContextsSql, "idx_ai_contexts_created_at"},
       }) {
    const std::string plan = query_plan(raw, c.sql);
    const bool ok = plan.find(c.index) != std::string::npos;
    plans_ok = plans_ok && ok;
    std::printf("  %-20s %s%s\n", c.name, plan.c_str(),
                ok ? "" : fmt::format("  <- expected {}", c.index).c_str());
  }

  std::printf("\n%-38s %6s %9s %9s %9s %9s %7s %7s\n", "operation", "rounds", "p50 ms", "p99 ms",
              "floor p50", "floor p99", "x p50", "x p99");
  Row* const table[] = {&insert, &insert_no_fsync, &mark,    &mark_no_fsync, &list,         &list_kept,
                        &shots,  &stats,           &refresh, &refresh_1000,  &ai_list};
  for (Row* row : table) {
    const double p50 = row->ours.percentile(0.5), p99 = row->ours.percentile(0.99);
    const double f50 = row->floor.percentile(0.5), f99 = row->floor.percentile(0.99);
    std::printf("%-38s %6zu %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f\n", row->name.c_str(),
                row->ours.ms.size(), p50, p99, f50, f99, p50 / f50, p99 / f99);
  }
  std::printf("%-38s %6zu %9.3f %9.3f   (as written before: full walks)\n",
              "  refresh as before", refresh_before.ms.size(), refresh_before.percentile(0.5),
              refresh_before.percentile(0.99));
  std::printf("%-38s %6zu %9.3f %9.3f   (as written before: every row read)\n",
              "  screenshot counts as before", stats_before.ms.size(), stats_before.percentile(0.5),
              stats_before.percentile(0.99));
  auto met = [](bool ok) { return ok ? "met" : "NOT met"; };
  const bool within = std::all_of(std::begin(table), std::end(table), [&](Row* r) {
    return r == &list_kept || r->ours.percentile(0.5) <= 1.5 * r->floor.percentile(0.5);
  });
  std::printf(
      "\ngoals: insert p99 < 1 ms: %s (without fsync: %s); marking 1000 rows p99 < 50 ms: %s "
      "(without fsync: %s); AI panel list p99 < 20 ms: %s; refresh with nothing new p99 < 20 ms: "
      "%s; screenshot counts p99 < 50 ms: %s; every p50 within 1.5x of its floor: %s; planned "
      "indexes used: %s\n",
      met(insert.ours.percentile(0.99) < 1), met(insert_no_fsync.ours.percentile(0.99) < 1),
      met(mark.ours.percentile(0.99) < 50), met(mark_no_fsync.ours.percentile(0.99) < 50),
      met(ai_list.ours.percentile(0.99) < 20), met(refresh.ours.percentile(0.99) < 20),
      met(stats.ours.percentile(0.99) < 50), met(within), met(plans_ok));
  remove_temp_dir();
  return 0;
}
