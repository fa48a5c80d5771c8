#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/database.h"
#include "fixtures/temp_database.h"

namespace zarno {
namespace {

using namespace std::chrono;
using testing::SqliteProbe;
using testing::TempDatabase;

TEST(SettingsQueries, UpsertKeepsOneRowWithTheLastValueAndTime) {
  TempDatabase t;
  EXPECT_EQ(t.db.get_setting("idle_threshold_seconds").value_or("error"), std::nullopt);
  ASSERT_TRUE(t.db.set_setting("idle_threshold_seconds", "600"));
  t.clock->set_utc(testing::fixture_start_time() + minutes(5) + milliseconds(120));
  ASSERT_TRUE(t.db.set_setting("idle_threshold_seconds", "120"));
  ASSERT_TRUE(t.db.set_setting("empty", ""));
  ASSERT_TRUE(t.db.set_setting("quote'; DROP TABLE settings; --", "x"));
  EXPECT_EQ(t.db.get_setting("idle_threshold_seconds").value_or("error"), "120");
  EXPECT_EQ(t.db.get_setting("empty").value_or("error"), "");
  EXPECT_EQ(t.db.get_setting("quote'; DROP TABLE settings; --").value_or("error"), "x");
  EXPECT_EQ(t.db.get_setting("IDLE_THRESHOLD_SECONDS").value_or("error"), std::nullopt);

  SqliteProbe probe(t.path);
  probe.exec("INSERT INTO settings (key, value) VALUES ('by_hand', '1')");
  EXPECT_EQ(probe.rows("SELECT key, value, updated_at FROM settings WHERE key IN "
                       "('idle_threshold_seconds', 'by_hand') ORDER BY key DESC"),
            (std::vector<std::vector<std::string>>{
                {"idle_threshold_seconds", "120", "2024-01-15T09:05:00.120+00:00"},
                {"by_hand", "1", probe.value("SELECT CURRENT_TIMESTAMP")}}));
  EXPECT_EQ(settings_keys::kScreenshotsEnabled, std::string("screenshots_enabled"));
}

// Remembered settings follow this connection's writes and reads; a write undone with its
// transaction is forgotten, and a closed database answers nothing.
TEST(SettingsQueries, RememberedValuesFollowWritesReadsAndRollbacks) {
  TempDatabase t;
  const auto remembered = [&](const char* key) {
    return t.db.remembered_setting(key).value_or("error");
  };
  EXPECT_EQ(remembered("idle_threshold_seconds"), std::nullopt);
  ASSERT_TRUE(t.db.set_setting("idle_threshold_seconds", "600"));
  EXPECT_EQ(remembered("idle_threshold_seconds"), "600");

  ASSERT_EQ(sqlite3_exec(t.db.raw_handle(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(t.db.set_setting("idle_threshold_seconds", "120"));
  ASSERT_TRUE(t.db.set_setting("new_key", "1"));
  EXPECT_EQ(remembered("new_key"), "1");
  ASSERT_EQ(sqlite3_exec(t.db.raw_handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(remembered("idle_threshold_seconds"), "600");
  EXPECT_EQ(remembered("new_key"), std::nullopt);

  // Another connection's commit (a hand edit while the program runs) is seen at the next ask,
  // settings and categories alike.
  Activity a;
  a.timestamp = "2024-01-15T08:00:00+00:00";
  a.app_name = "code";
  a.category = "Development";
  ASSERT_TRUE(t.db.insert_activity(a));
  EXPECT_EQ(t.db.get_category_for_app("code").value_or("error"), "Development");
  SqliteProbe probe(t.path);
  probe.exec("UPDATE settings SET value = '90' WHERE key = 'idle_threshold_seconds'");
  EXPECT_EQ(remembered("idle_threshold_seconds"), "90");
  probe.exec("UPDATE activities SET category = 'Research' WHERE app_name = 'code'");
  EXPECT_EQ(t.db.get_category_for_app("code").value_or("error"), "Research");
  EXPECT_EQ(remembered("idle_threshold_seconds"), "90");

  t.db.close();
  EXPECT_FALSE(t.db.remembered_setting("idle_threshold_seconds"));
}

TEST(SettingsQueries, DbStatsCountActivitiesAndSizeThePages) {
  TempDatabase t;
  auto empty = t.db.get_db_stats();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->total_activities, 0);
  EXPECT_EQ(empty->unsynced_activities, 0);
  SqliteProbe probe(t.path);
  EXPECT_EQ(empty->size_kb, std::stoll(probe.value("PRAGMA page_count")) *
                                std::stoll(probe.value("PRAGMA page_size")) / 1024);
  EXPECT_GT(empty->size_kb, 0);

  Activity a;
  a.timestamp = "2024-01-15T08:00:00+00:00";
  a.app_name = "code";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.db.insert_activity(a));
  ASSERT_TRUE(t.db.mark_activities_synced(std::vector<int64_t>{1}, std::vector<std::string>{"c"}));
  auto stats = t.db.get_db_stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->total_activities, 3);
  EXPECT_EQ(stats->unsynced_activities, 2);

  // 512-byte pages: the division rounds down.
  testing::TempDir dir;
  {
    SqliteProbe small(dir / "small.db");
    small.exec("PRAGMA page_size = 512");
    small.exec("VACUUM");
  }
  auto db = Database::open(dir / "small.db");
  ASSERT_TRUE(db) << db.error();
  SqliteProbe check(dir / "small.db");
  EXPECT_EQ(check.value("PRAGMA page_size"), "512");
  // An odd page count, whatever the schema's size: one more table takes one more page.
  for (int pad = 0; pad < 4 && std::stoll(check.value("PRAGMA page_count")) % 2 == 0; ++pad)
    check.exec("CREATE TABLE rounding_pad" + std::to_string(pad) + " (x)");
  const long long pages = std::stoll(check.value("PRAGMA page_count"));
  ASSERT_EQ(pages % 2, 1) << "a case where rounding matters";
  auto small = db->get_db_stats();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size_kb, pages * 512 / 1024);
}

}  // namespace
}  // namespace zarno
