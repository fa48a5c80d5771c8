// The plans SQLite picks for the queries the page runs when it opens and on every refresh: each
// statement a call runs is captured on the connection and explained. None may scan a table, the
// refresh after an id may not walk the timestamp index, and the screenshot counts must be
// answered from an index (the table's rows hold the images before deleted_at).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/temp_database.h"
#include "util/time_text.h"

namespace zarno {
namespace {

std::vector<std::string> statements_of(Database& db, const std::function<void()>& call) {
  std::vector<std::string> seen;
  sqlite3_trace_v2(
      db.raw_handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void*, void* sql) {
        std::string text(static_cast<const char*>(sql));
        // The page's reads and the long edits' steps (a trigger's own lines start with "--").
        if (text.starts_with("SELECT") || text.starts_with("UPDATE") || text.starts_with("DELETE"))
          static_cast<std::vector<std::string>*>(context)->push_back(text);
        return 0;
      },
      &seen);
  call();
  sqlite3_trace_v2(db.raw_handle(), 0, nullptr, nullptr);
  return seen;
}

std::vector<std::string> plan_of(Database& db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const std::string explain = "EXPLAIN QUERY PLAN " + sql;
  EXPECT_EQ(sqlite3_prepare_v2(db.raw_handle(), explain.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sql;
  std::vector<std::string> lines;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
  sqlite3_finalize(stmt);
  return lines;
}

struct PlanCase {
  const char* name;
  std::function<void(Database&)> call;
  // A walk of an index that the query's LIMIT ends early, or of a covering index for a count of
  // every row: the only scans allowed.
  std::vector<std::string> allowed_scans;
  std::vector<std::string> required;   // in some line of some statement
  std::vector<std::string> forbidden;  // in no line
  bool covering_only = false;          // every line reads an index alone
};

TEST(QueryPlans, ThePagesQueriesSearchIndexesAndNeverScanATable) {
  testing::TempDatabase t;
  Activity a;
  a.timestamp = "2024-01-15T09:00:00+00:00";
  a.app_name = "code";
  a.window_title = "main.cpp";
  ASSERT_TRUE(t.db.insert_activity(a));
  const std::vector<uint8_t> image(30000, 7);
  ASSERT_TRUE(t.db.insert_screenshot("2024-01-15T09:00:00+00:00", image, 7, "t", "a", false));
  const std::vector<PlanCase> cases = {
      {"newest activities", [](Database& db) { (void)db.get_recent_activities(10000); },
       {"SCAN activities USING INDEX idx_activities_timestamp"}, {}, {"TEMP B-TREE"}},
      {"refresh after an id", [](Database& db) { (void)db.get_activities_after(1, 10000); },
       {}, {"USING INTEGER PRIMARY KEY (rowid>?)"}, {"idx_activities_timestamp"}},
      {"a day's activities", [](Database& db) { (void)db.get_activities_for_date("2024-01-15"); },
       {}, {"idx_activities_date"}, {}},
      {"a day or week by its instants",
       [](Database& db) {
         (void)db.get_activities_between(*parse_rfc3339("2024-01-15T05:00:00Z"),
                                         *parse_rfc3339("2024-01-22T05:00:00Z"));
       },
       {}, {"SEARCH activities USING INDEX idx_activities_timestamp (timestamp>? AND timestamp<?)"},
       {"TEMP B-TREE"}},
      // The counts the database keeps: a few rows per owner, or eight states of a screenshot.
      {"database statistics", [](Database& db) { (void)db.get_db_stats(); },
       {"SCAN activity_counts"}, {"activity_counts"}, {" activities"}},
      {"screenshot counts", [](Database& db) { (void)db.get_screenshot_stats(); },
       {"SCAN screenshot_counts"}, {"screenshot_counts"}, {" screenshots"}},
      {"a step of a category change",
       [](Database& db) { (void)db.set_category_step("code", "Dev", {}, 0, 2000); }, {},
       {"idx_activities_app_name_lower (<expr>=? AND rowid>?)"}, {}},
      {"a step of a pattern delete",
       [](Database& db) {
         std::vector<int64_t> ids;
         (void)db.delete_by_pattern_step("x%", {}, 0, 5000, ids);
       },
       {}, {"USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)"}, {}},
      {"a step of the clean-up",
       [](Database& db) { (void)db.delete_old_synced_step("2024-01-01T00:00:00+00:00", {}, 2000); },
       {}, {"idx_activities_synced_timestamp (timestamp<?)"}, {}},
      {"AI context counts", [](Database& db) { (void)db.get_ai_context_counts(); },
       {"SCAN ai_contexts USING COVERING INDEX"}, {}, {}, true},
      {"screenshot gallery", [](Database& db) { (void)db.get_recent_screenshots(500); },
       {}, {"idx_screenshots_live"}, {"TEMP B-TREE"}},
      {"a day's screenshots",
       [](Database& db) { (void)db.get_screenshots_for_date("2024-01-15"); }, {},
       {"idx_screenshots_live"}, {"TEMP B-TREE"}},
      {"AI panel", [](Database& db) { (void)db.get_recent_ai_contexts(200); },
       {"SCAN ai_contexts USING INDEX idx_ai_contexts_created_at"}, {}, {"TEMP B-TREE"}},
      {"a setting", [](Database& db) { (void)db.get_setting(settings_keys::kIdleThresholdSeconds); }, {},
       {"sqlite_autoindex_settings"}, {}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto statements = statements_of(t.db, [&] { c.call(t.db); });
    ASSERT_FALSE(statements.empty());
    std::vector<std::string> required = c.required;
    for (const std::string& sql : statements) {
      for (const std::string& line : plan_of(t.db, sql)) {
        SCOPED_TRACE(sql + "\n  " + line);
        if (line.starts_with("SCAN")) {
          bool allowed = false;
          for (const auto& scan : c.allowed_scans) allowed = allowed || line.starts_with(scan);
          EXPECT_TRUE(allowed) << "a full scan";
        }
        for (const auto& word : c.forbidden) EXPECT_EQ(line.find(word), std::string::npos);
        if (c.covering_only) {
          EXPECT_NE(line.find("COVERING INDEX"), std::string::npos);
        }
        std::erase_if(required, [&](const std::string& w) { return line.find(w) != std::string::npos; });
      }
    }
    EXPECT_TRUE(required.empty()) << "missing in the plans: " << required.front();
  }
}

}  // namespace
}  // namespace zarno
