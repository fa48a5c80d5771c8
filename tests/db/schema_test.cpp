#include <gtest/gtest.h>

#include <fstream>

#include "db/database.h"
#include "fixtures/temp_database.h"
#include "fixtures/temp_dir.h"
#include "platform/linux/posix_files.h"
#include "util/file_access.h"

namespace zarno {
namespace {

using testing::SqliteProbe;
using testing::TempDatabase;
using testing::TempDir;
using Names = std::vector<std::string>;

const Names kTables = {"activities",  "daily_summaries", "sync_queue",     "settings",
                       "screenshots", "ai_contexts",     "open_activities", "sealed_fields",
                       "activity_counts", "screenshot_counts"};
const Names kIndexes = {
    "idx_activities_timestamp",   "idx_activities_date",         "idx_activities_sync",
    "idx_summaries_date",         "idx_summaries_sync",          "idx_screenshots_timestamp",
    "idx_screenshots_sent_to_ai", "idx_screenshots_hash",        "idx_ai_contexts_timestamp",
    "idx_ai_contexts_synced",     "idx_activities_app_category", "idx_activities_app_name_lower",
    "idx_ai_contexts_created_at", "idx_screenshots_state",      "idx_screenshots_live",
    "idx_ai_contexts_sync_owner", "idx_activities_synced_timestamp"};

Names tables(SqliteProbe& probe) {
  return probe.column(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY rowid");
}
Names indexes(SqliteProbe& probe) {
  return probe.column(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid");
}
Names columns(SqliteProbe& probe, const std::string& table) {
  return probe.column("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

TEST(DatabaseSchema, FreshFileHasEveryTableIndexAndColumnInOrder) {
  TempDatabase t;
  SqliteProbe probe(t.path);
  EXPECT_EQ(tables(probe), kTables);
  EXPECT_EQ(indexes(probe), kIndexes);
  EXPECT_EQ(columns(probe, "activities"),
            (Names{"id", "timestamp", "app_name", "window_title", "url", "file_path",
                   "duration_seconds", "is_active", "is_meeting", "meeting_platform", "category",
                   "project_name", "synced_to_cloud", "last_synced_at", "cloud_id", "created_at",
                   "focus_duration_seconds", "owner_user_id"}));
  EXPECT_EQ(columns(probe, "screenshots"),
            (Names{"id", "timestamp", "compressed_image", "image_hash", "file_size_bytes",
                   "window_title", "app_name", "is_duplicate", "sent_to_ai", "ai_context_id",
                   "synced_to_cloud", "last_synced_at", "cloud_id", "created_at", "deleted_at"}));
  EXPECT_EQ(columns(probe, "ai_contexts").size(), 20u);
  EXPECT_EQ(columns(probe, "ai_contexts").back(), "owner_user_id");
  EXPECT_EQ(columns(probe, "open_activities"),
            (Names{"slot", "timestamp", "app_name", "window_title", "duration_seconds",
                   "focus_duration_seconds", "is_active", "is_meeting", "meeting_platform",
                   "category", "owner_user_id"}));
  EXPECT_EQ(probe.value("PRAGMA foreign_keys"), "0");  // a pragma of each connection, not the file
  // The two partial indexes and the expression index are what they claim.
  EXPECT_EQ(probe.value("SELECT sql FROM sqlite_master WHERE name = 'idx_activities_sync'"),
            "CREATE INDEX idx_activities_sync ON activities(synced_to_cloud) WHERE "
            "synced_to_cloud = 0");
  EXPECT_EQ(probe.value("SELECT sql FROM sqlite_master WHERE name = 'idx_activities_date'"),
            "CREATE INDEX idx_activities_date ON activities(date(timestamp))");
}

TEST(DatabaseSchema, OpeningAgainChangesNothing) {
  TempDatabase t;
  ASSERT_TRUE(t.db.set_setting("idle_threshold_seconds", "300"));
  SqliteProbe probe(t.path);
  const auto before = probe.rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
  for (int i = 0; i < 2; ++i) {
    auto again = Database::open(t.path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->get_setting("idle_threshold_seconds")->value_or(""), "300");
  }
  EXPECT_EQ(probe.rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), before);
}

// A file from before the AI panel's index gains it at the next open, and the panel's newest-first
// list reads through it instead of scanning and sorting every context.
TEST(DatabaseSchema, AnOlderFileGainsTheIndexOfTheAiPanelList) {
  TempDatabase t;
  SqliteProbe probe(t.path);
  probe.exec("DROP INDEX idx_ai_contexts_created_at");
  auto again = Database::open(t.path);
  ASSERT_TRUE(again) << again.error();
  // Re-made last, so it stands last in the file; the set is the fresh file's.
  Names expected = kIndexes;
  std::erase(expected, "idx_ai_contexts_created_at");
  expected.push_back("idx_ai_contexts_created_at");
  EXPECT_EQ(indexes(probe), expected);
  std::string text;
  for (const auto& step : probe.rows(
           "EXPLAIN QUERY PLAN SELECT id FROM ai_contexts ORDER BY created_at DESC LIMIT 200")) {
    text += step.back() + ";";
  }
  EXPECT_NE(text.find("idx_ai_contexts_created_at"), std::string::npos) << text;
  EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
}

TEST(DatabaseSchema, LegacyActivitiesTableGainsTheNewColumnsAtItsEnd) {
  TempDir dir;
  const auto path = dir / "zarno.db";
  {
    SqliteProbe legacy(path);
    legacy.exec(
        "CREATE TABLE activities (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, "
        "app_name TEXT NOT NULL, window_title TEXT, url TEXT, file_path TEXT, duration_seconds "
        "INTEGER NOT NULL DEFAULT 0, is_active BOOLEAN NOT NULL DEFAULT 1, category TEXT, "
        "project_name TEXT, synced_to_cloud BOOLEAN NOT NULL DEFAULT 0, last_synced_at TEXT, "
        "cloud_id TEXT UNIQUE, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)");
    legacy.exec(
        "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds) VALUES "
        "('2024-01-10T08:00:00+00:00', 'code', 'main.cpp', 42)");
  }
  auto db = Database::open(path);
  ASSERT_TRUE(db) << db.error();
  SqliteProbe probe(path);
  const Names cols = columns(probe, "activities");
  ASSERT_GE(cols.size(), 5u);
  EXPECT_EQ(Names(cols.end() - 5, cols.end()),
            (Names{"created_at", "is_meeting", "meeting_platform", "focus_duration_seconds",
                   "owner_user_id"}));
  EXPECT_EQ(indexes(probe).size(), kIndexes.size());

  auto rows = db->get_recent_activities(-1);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].app_name, "code");
  EXPECT_EQ((*rows)[0].duration_seconds, 42);
  EXPECT_FALSE((*rows)[0].is_meeting);
  EXPECT_EQ((*rows)[0].meeting_platform, std::nullopt);
  EXPECT_EQ((*rows)[0].focus_duration_seconds, std::nullopt);
}

TEST(DatabaseSchema, OpenFailsWithSqliteMessage) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path(TempDir&)> make;
    std::string error;
  };
  const Case cases[] = {
      {"not a database", [](TempDir& d) { return d.write("zarno.db", std::string(4096, 'x')); },
       "file is not a database"},
      {"missing folder", [](TempDir& d) { return d / "missing" / "zarno.db"; },
       "unable to open database file"},
      {"a folder",
       [](TempDir& d) {
         std::filesystem::create_directory(d / "zarno.db");
         return d / "zarno.db";
       },
       "unable to open database file"},
      // A migration that fails for another reason than an existing column stops the open:
      // every later insert of the run would fail otherwise.
      {"migration refused",
       [](TempDir& d) {
         SqliteProbe legacy(d / "zarno.db");
         legacy.exec("CREATE TABLE base (id INTEGER, timestamp TEXT, app_name TEXT)");
         legacy.exec("CREATE VIEW activities AS SELECT * FROM base");
         return d / "zarno.db";
       },
       "Cannot add a column to a view"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto db = Database::open(c.make(dir));
    ASSERT_FALSE(db) << c.name;
    EXPECT_EQ(db.error(), c.error) << c.name;
  }
}

TEST(DatabaseSchema, NewFileIsOwnerOnly) {
  TempDir dir;
  const auto folder = dir / "zarno";
  ASSERT_TRUE(PosixFiles().create_private_folder(folder));
  auto db = Database::open(folder / "zarno.db");
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->set_setting("k", "v"));
  EXPECT_EQ(testing::permission_bits(folder / "zarno.db"), 0600u);
}

}  // namespace
}  // namespace zarno
