// The activity and screenshot counts the statistics answer are kept by the database as rows
// change, so they never count the tables; they must equal a count of the tables after every kind
// of change, and a file from before they were kept gets them filled at its first open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "fixtures/temp_database.h"

namespace zarno {
namespace {

using testing::SqliteProbe;
using testing::TempDatabase;

Activity row(std::string timestamp, std::string app, std::string title) {
  Activity a;
  a.timestamp = std::move(timestamp);
  a.app_name = std::move(app);
  a.window_title = std::move(title);
  a.duration_seconds = 5;
  return a;
}

// The statistics as counted from the table, for a viewer ("" for none).
DbStats counted(SqliteProbe& probe, const std::string& viewer) {
  const std::string visible =
      viewer.empty() ? "owner_user_id IS NULL"
                     : "(owner_user_id IS NULL OR owner_user_id = '" + viewer + "')";
  DbStats s;
  s.total_activities = std::stoll(probe.value("SELECT COUNT(*) FROM activities WHERE " + visible));
  s.unsynced_activities = std::stoll(
      probe.value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0 AND " + visible));
  return s;
}

ScreenshotStats counted_shots(SqliteProbe& probe) {
  const auto n = [&](const std::string& where) {
    return std::stoi(probe.value("SELECT COUNT(*) FROM screenshots WHERE " + where));
  };
  ScreenshotStats s;
  s.total = n("deleted_at IS NULL");
  s.analyzed = n("sent_to_ai = 1 AND deleted_at IS NULL");
  s.pending = n("sent_to_ai = 0 AND is_duplicate = 0 AND deleted_at IS NULL");
  s.duplicates = n("is_duplicate = 1 AND deleted_at IS NULL");
  s.deleted = n("deleted_at IS NOT NULL");
  return s;
}

void expect_counts_match(TempDatabase& t, SqliteProbe& probe) {
  for (const std::string viewer : {"", "ana", "bo"}) {
    SCOPED_TRACE("viewer '" + viewer + "'");
    auto stats = viewer.empty() ? t.db.get_db_stats() : t.db.get_db_stats(viewer);
    ASSERT_TRUE(stats) << stats.error();
    const DbStats want = counted(probe, viewer);
    EXPECT_EQ(stats->total_activities, want.total_activities);
    EXPECT_EQ(stats->unsynced_activities, want.unsynced_activities);
  }
  auto shots = t.db.get_screenshot_stats();
  ASSERT_TRUE(shots) << shots.error();
  const ScreenshotStats want = counted_shots(probe);
  EXPECT_EQ(shots->total, want.total);
  EXPECT_EQ(shots->analyzed, want.analyzed);
  EXPECT_EQ(shots->pending, want.pending);
  EXPECT_EQ(shots->duplicates, want.duplicates);
  EXPECT_EQ(shots->deleted, want.deleted);
}

TEST(KeptCounts, EqualTheTablesAfterEveryKindOfChange) {
  TempDatabase t;
  SqliteProbe probe(t.path);
  const std::vector<uint8_t> image(64, 1);
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"rows of no one and of two users",
       [&] {
         for (int i = 0; i < 6; ++i) {
           const std::string ts = "2024-01-0" + std::to_string(i + 1) + "T08:00:00+00:00";
           ASSERT_TRUE(t.db.insert_activity(row(ts, i % 2 ? "code" : "slack", "t" + std::to_string(i))));
           ASSERT_TRUE(t.db.insert_activity(row(ts, "code", "a"), "ana"));
         }
         ASSERT_TRUE(t.db.insert_activity(row("2024-01-10T08:00:00+00:00", "code", "b"), "bo"));
       }},
      {"synced, an unowned row taking its owner",
       [&] {
         ASSERT_TRUE(t.db.mark_activities_synced(std::vector<int64_t>{1, 2, 3, 4},
                                                 std::vector<std::string>{"c1", "c2", "c3", "c4"},
                                                 "ana"));
       }},
      {"marked synced again (no change)",
       [&] {
         ASSERT_TRUE(t.db.mark_activities_synced(std::vector<int64_t>{2},
                                                 std::vector<std::string>{"c2"}, "ana"));
       }},
      {"a category unsyncs the rows", [&] { ASSERT_TRUE(t.db.set_category_for_app("CODE", "Dev", "ana")); }},
      {"synced again", [&] {
         ASSERT_TRUE(t.db.mark_activities_synced(std::vector<int64_t>{5, 6, 7},
                                                 std::vector<std::string>{"c5", "c6", "c7"}));
       }},
      {"one row deleted", [&] { ASSERT_TRUE(t.db.delete_activity(6)); }},
      {"a pattern deleted", [&] { ASSERT_TRUE(t.db.delete_activities_by_pattern("t1%")); }},
      {"the clean-up", [&] { ASSERT_TRUE(t.db.delete_old_synced_activities(-1, "ana")); }},
      {"rows changed by hand", [&] {
         probe.exec("UPDATE activities SET synced_to_cloud = 1 WHERE id = 12");
         probe.exec("UPDATE activities SET owner_user_id = 'bo' WHERE id = 11");
       }},
      {"screenshots", [&] {
         for (int i = 0; i < 5; ++i)
           ASSERT_TRUE(t.db.insert_screenshot("2024-01-15T08:00:0" + std::to_string(i) + "+00:00",
                                              image, i, "w", "a", i == 4));
       }},
      {"sent to the AI", [&] { ASSERT_TRUE(t.db.mark_screenshots_sent_to_ai(std::vector<int64_t>{1, 2}, "ctx")); }},
      {"one soft-deleted", [&] { ASSERT_TRUE(t.db.soft_delete_screenshot(2)); }},
      {"old ones removed", [&] { ASSERT_TRUE(t.db.delete_old_screenshots(-1)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    expect_counts_match(t, probe);
  }
}

TEST(KeptCounts, AFileFromBeforeGetsThemAtItsFirstOpen) {
  TempDatabase t;
  ASSERT_TRUE(t.db.insert_activity(row("2024-01-01T08:00:00+00:00", "code", "a")));
  ASSERT_TRUE(t.db.insert_activity(row("2024-01-01T09:00:00+00:00", "code", "a"), "ana"));
  ASSERT_TRUE(t.db.insert_screenshot("2024-01-15T08:00:00+00:00", std::vector<uint8_t>(8, 1), 1,
                                     "w", "a", true));
  {
    SqliteProbe older(t.path);
    for (const char* kind : {"activity", "screenshot"}) {
      for (const char* change : {"insert", "delete", "update"})
        older.exec(std::string("DROP TRIGGER ") + kind + "_counts_" + change);
      older.exec(std::string("DROP TABLE ") + kind + "_counts");
    }
    older.exec("INSERT INTO activities (timestamp, app_name) VALUES ('2024-01-02T08:00:00+00:00', 'x')");
  }
  auto reopened = Database::open(t.path);
  ASSERT_TRUE(reopened) << reopened.error();
  auto stats = reopened->get_db_stats("ana");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->total_activities, 3);
  EXPECT_EQ(stats->unsynced_activities, 3);
  auto shots = reopened->get_screenshot_stats();
  ASSERT_TRUE(shots);
  EXPECT_EQ(shots->duplicates, 1);
  EXPECT_EQ(shots->total, 1);
  // Opened again: filled once, not added again.
  auto again = Database::open(t.path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get_db_stats("ana")->total_activities, 3);
}

}  // namespace
}  // namespace zarno
