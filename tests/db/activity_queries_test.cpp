#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "db/database.h"
#include "fixtures/temp_database.h"
#include "util/console.h"
#include "util/time_text.h"

namespace zarno {
namespace {

using namespace std::chrono;
using testing::SqliteProbe;
using testing::TempDatabase;

Activity make(std::string timestamp, std::string app,
              std::optional<std::string> title = std::nullopt,
              std::optional<std::string> category = std::nullopt) {
  Activity a;
  a.timestamp = std::move(timestamp);
  a.app_name = std::move(app);
  a.window_title = std::move(title);
  a.category = std::move(category);
  a.duration_seconds = 5;
  a.focus_duration_seconds = 5;
  return a;
}

int64_t insert(TempDatabase& t, const Activity& a) {
  auto id = t.db.insert_activity(a);
  EXPECT_TRUE(id) << id.error();
  return id.ok() ? *id : -1;
}

std::vector<int64_t> ids_of(const Result<std::vector<Activity>>& rows) {
  std::vector<int64_t> ids;
  EXPECT_TRUE(rows) << rows.error();
  if (rows) {
    for (const Activity& a : *rows) ids.push_back(a.id.value_or(-1));
  }
  return ids;
}

TEST(ActivityQueries, SystemApplicationNamesAreStoredAsSystem) {
  struct Case {
    std::string app;
    std::string stored;
  };
  const Case cases[] = {
      {"Docker Desktop.exe", "System"},  // contains "dock"
      {"Explorer.EXE", "System"},
      {"FINDER", "System"},
      {"my-lockscreen-helper", "System"},
      {"Lock Screen", "System"},
      {"DOC\u212A", "System"},  // KELVIN SIGN lower-cases to ASCII k only under Unicode rules
      {"ShellExperienceHost.exe", "System"},
      {"code", "code"},
      {"Firefox", "Firefox"},
      {"Ｄｏｃｋ", "Ｄｏｃｋ"},  // full-width letters stay full-width
      {"", ""},
  };
  TempDatabase t;
  for (const Case& c : cases) {
    const Activity a = make("2024-01-15T08:00:00+00:00", c.app);
    const int64_t id = insert(t, a);
    EXPECT_EQ(a.app_name, c.app);  // the caller's record keeps its name
    SqliteProbe probe(t.path);
    EXPECT_EQ(probe.value("SELECT app_name FROM activities WHERE id = " + std::to_string(id)),
              c.stored)
        << c.app;
  }
}

TEST(ActivityQueries, CategoryOfTheNewestRowThatHasOne) {
  TempDatabase t;
  insert(t, make("2024-01-15T08:00:00+00:00", "Code", "a", "Development"));
  insert(t, make("2024-01-15T08:01:00+00:00", "CODE", "b", "Editing"));
  insert(t, make("2024-01-15T07:00:00+00:00", "code", "c"));  // newest id, no category
  insert(t, make("2024-01-15T08:02:00+00:00", "slack", "d"));
  insert(t, make("2024-01-15T08:03:00+00:00", "Évent", "e", "Calendar"));
  struct Case {
    std::string app;
    std::optional<std::string> category;
  };
  const Case cases[] = {
      {"code", "Editing"},     {"CoDe", "Editing"},
      {"slack", std::nullopt}, {"zoom", std::nullopt},
      {"Évent", "Calendar"},   {"évent", std::nullopt},  // SQLite's LOWER folds ASCII letters only
  };
  for (const Case& c : cases) {
    auto category = t.db.get_category_for_app(c.app);
    ASSERT_TRUE(category) << category.error();
    EXPECT_EQ(*category, c.category) << c.app;
  }
  // The tracking loop asks before every insert: the look-up must not scan the table.
  SqliteProbe probe(t.path);
  const auto plan = probe.rows(
      "EXPLAIN QUERY PLAN SELECT category FROM activities INDEXED BY idx_activities_app_category "
      "WHERE LOWER(app_name) = LOWER('x') AND category IS NOT NULL ORDER BY id DESC LIMIT 1");
  ASSERT_FALSE(plan.empty());
  EXPECT_NE(plan.back().back().find("idx_activities_app_category"), std::string::npos)
      << plan.back().back();
  // Setting a category (on categorised and uncategorised rows alike) must not scan either.
  const auto update_plan = probe.rows(
      "EXPLAIN QUERY PLAN UPDATE activities SET category = 'c', synced_to_cloud = 0 WHERE "
      "LOWER(app_name) = LOWER('x')");
  ASSERT_FALSE(update_plan.empty());
  EXPECT_NE(update_plan.back().back().find("USING INDEX idx_activities_app_name_lower"),
            std::string::npos)
      << update_plan.back().back();
}

// The categories are answered from memory after the first read: after every kind of change this
// connection makes, the answer is still the one a fresh query of the file gives.
TEST(ActivityQueries, RememberedCategoriesFollowEveryChange) {
  TempDatabase t;
  SqliteProbe probe(t.path);
  const std::vector<std::string> apps{"code", "CODE", "slack", "System", "my-dock-helper", "new"};
  const auto check = [&](const std::string& step) {
    for (const std::string& app : apps) {
      auto remembered = t.db.get_category_for_app(app);
      ASSERT_TRUE(remembered) << remembered.error();
      const auto rows = probe.column(
          "SELECT category FROM activities WHERE LOWER(app_name) = LOWER('" + app +
          "') AND category IS NOT NULL ORDER BY id DESC LIMIT 1");
      const std::optional<std::string> stored =
          rows.empty() ? std::nullopt : std::optional<std::string>(rows[0]);
      EXPECT_EQ(*remembered, stored) << step << ": " << app;
    }
  };
  const auto raw = [&](const char* sql) {
    ASSERT_EQ(sqlite3_exec(t.db.raw_handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  Activity owned = make("2024-01-15T08:05:00+00:00", "code", "mine", "Mine");
  Activity open_one = make("2024-01-15T08:06:00+00:00", "slack", "open", "Chat");
  const std::vector<std::pair<std::string, std::function<void()>>> steps{
      {"nothing stored", [] {}},
      {"categorised rows", [&] {
         insert(t, make("2024-01-15T08:00:00+00:00", "Code", "a", "Development"));
         insert(t, make("2024-01-15T08:01:00+00:00", "slack", "b", "Chat"));
       }},
      {"a newer row without one", [&] { insert(t, make("2024-01-15T08:02:00+00:00", "code")); }},
      {"a newer categorised row", [&] {
         insert(t, make("2024-01-15T08:03:00+00:00", "CODE", "c", "Editing"));
       }},
      {"a system name", [&] {
         insert(t, make("2024-01-15T08:04:00+00:00", "my-dock-helper", "d", "Tools"));
       }},
      {"a category set for every row", [&] { ASSERT_TRUE(t.db.set_category_for_app("code", "Work")); }},
      {"another account's newer row", [&] { ASSERT_TRUE(t.db.insert_activity(owned, "user-b")); }},
      {"a category set for one viewer's rows", [&] {
         ASSERT_TRUE(t.db.set_category_for_app("code", "Ours", "user-a"));
       }},
      {"the newest row deleted", [&] {
         ASSERT_TRUE(t.db.delete_activity(std::stoll(probe.value("SELECT MAX(id) FROM activities")),
                                          "user-b"));
       }},
      {"rows deleted by title", [&] { ASSERT_TRUE(t.db.delete_activities_by_pattern("c")); }},
      {"a rolled-back insert", [&] {
         raw("BEGIN");
         insert(t, make("2024-01-15T08:07:00+00:00", "code", "gone", "Undone"));
         ASSERT_TRUE(t.db.set_category_for_app("slack", "Undone"));
         raw("ROLLBACK");
       }},
      {"an open activity closed", [&] {
         ASSERT_TRUE(t.db.save_open_activity("slot", open_one));
         open_one.category = "Calls";
         ASSERT_TRUE(t.db.close_open_activity("slot", open_one));
       }},
      {"open activities folded in", [&] {
         Activity left = make("2024-01-15T08:08:00+00:00", "new", "left", "Left open");
         ASSERT_TRUE(t.db.save_open_activity("other", left));
         ASSERT_EQ(t.db.fold_open_activities().value_or(-1), 1);
       }},
      {"old synced rows cleaned up", [&] {
         probe.exec("UPDATE activities SET synced_to_cloud = 1");
         ASSERT_TRUE(t.db.delete_old_synced_activities(-1));
       }},
  };
  for (const auto& [name, step] : steps) {
    step();
    check(name);
  }
}

TEST(ActivityQueries, ListsOrderAndBoundTheirRows) {
  TempDatabase t;
  const int64_t a = insert(t, make("2024-01-15T10:00:00+00:00", "a"));
  const int64_t b = insert(t, make("2024-01-14T23:59:59.500+00:00", "b"));
  const int64_t c = insert(t, make("2024-01-15T00:00:00+00:00", "c"));
  const int64_t d = insert(t, make("2024-01-16T00:00:00+00:00", "d"));
  const int64_t e = insert(t, make("2024-01-15T23:59:59.999999999+00:00", "e"));

  EXPECT_EQ(ids_of(t.db.get_recent_activities(-1)), (std::vector<int64_t>{d, e, a, c, b}));
  EXPECT_EQ(ids_of(t.db.get_recent_activities(2)), (std::vector<int64_t>{d, e}));
  EXPECT_EQ(ids_of(t.db.get_recent_activities(0)), std::vector<int64_t>{});
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1)), (std::vector<int64_t>{b, c, a, e, d}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(1)), std::vector<int64_t>{b});

  struct DateCase {
    std::string date;
    std::vector<int64_t> ids;
  };
  const DateCase dates[] = {
      {"2024-01-15", {c, a, e}}, {"2024-01-14", {b}},         {"2024-01-16", {d}},
      {"2024-1-15", {}},         {"15/01/2024", {}},          {"", {}},
      {"2024-01-15T10", {}},     {"'; DROP TABLE x; --", {}},
  };
  for (const DateCase& dc : dates) {
    EXPECT_EQ(ids_of(t.db.get_activities_for_date(dc.date)), dc.ids) << dc.date;
  }
}

// A local day of the page (here UTC-5) is a range of instants; a start on its first second is in,
// one on the first second after it is out, whatever its fraction.
TEST(ActivityQueries, ARangeOfInstantsHoldsEveryStartInItNewestFirst) {
  TempDatabase t;
  const int64_t before = insert(t, make("2024-01-15T04:59:59.999+00:00", "a"));
  const int64_t first = insert(t, make("2024-01-15T05:00:00+00:00", "a"));
  const int64_t fraction = insert(t, make("2024-01-15T05:00:00.250+00:00", "a"));
  const int64_t last = insert(t, make("2024-01-16T04:59:59.5+00:00", "a"));
  (void)insert(t, make("2024-01-16T05:00:00+00:00", "a"));
  auto theirs = t.db.insert_activity(make("2024-01-15T12:00:00+00:00", "b"), "someone");
  ASSERT_TRUE(theirs);
  const auto at = [](const char* text) { return *parse_rfc3339(text); };
  EXPECT_EQ(ids_of(t.db.get_activities_between(at("2024-01-15T05:00:00Z"), at("2024-01-16T05:00:00Z"))),
            (std::vector<int64_t>{last, fraction, first}));
  // A bound's fraction is dropped: each bound is the start of the second it falls in.
  EXPECT_EQ(ids_of(t.db.get_activities_between(at("2024-01-15T04:59:59.999Z"),
                                               at("2024-01-15T05:00:01.5Z"))),
            (std::vector<int64_t>{fraction, first, before}));
  EXPECT_EQ(ids_of(t.db.get_activities_between(at("2024-01-15T12:00:00Z"), at("2024-01-15T12:00:01Z"),
                                               "someone")),
            (std::vector<int64_t>{*theirs}));
  EXPECT_EQ(ids_of(t.db.get_activities_between(at("2024-01-16T05:00:00Z"), at("2024-01-15T05:00:00Z"))),
            (std::vector<int64_t>{}));
}

TEST(ActivityQueries, MarkingPairsIdsWithCloudIdsAndKeepsRowsMarkedBeforeAFailure) {
  TempDatabase t;
  std::vector<int64_t> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(insert(t, make("2024-01-15T08:0" + std::to_string(i) + ":00+00:00", "app")));
  t.clock->set_utc(testing::fixture_start_time() + milliseconds(250));

  // Three ids, two cloud ids: the third id is left alone.
  const std::vector<std::string> two = {"c-1", "c-2"};
  ASSERT_TRUE(t.db.mark_activities_synced(std::span(ids).first(3), two));
  SqliteProbe probe(t.path);
  EXPECT_EQ(
      probe.rows("SELECT id, synced_to_cloud, last_synced_at, cloud_id FROM activities "
                 "WHERE id <= 3 ORDER BY id"),
      (std::vector<std::vector<std::string>>{{"1", "1", "2024-01-15T09:00:00.250+00:00", "c-1"},
                                             {"2", "1", "2024-01-15T09:00:00.250+00:00", "c-2"},
                                             {"3", "0", "NULL", "NULL"}}));

  // The third pair reuses a cloud id: pairs one and two stay marked, four is never tried.
  const std::vector<int64_t> batch = {ids[3], ids[4], ids[5], 999, ids[2]};
  const std::vector<std::string> clouds = {"c-4", "c-5", "c-1", "c-x", "c-3"};
  auto status = t.db.mark_activities_synced(batch, clouds);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "UNIQUE constraint failed: activities.cloud_id");
  EXPECT_EQ(probe.column("SELECT id FROM activities WHERE synced_to_cloud = 1 ORDER BY id"),
            (std::vector<std::string>{"1", "2", "4", "5"}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1)), (std::vector<int64_t>{ids[2], ids[5]}));
  // The connection is usable again afterwards: nothing is left in an open transaction.
  EXPECT_NE(sqlite3_get_autocommit(t.db.raw_handle()), 0);
  ASSERT_TRUE(
      t.db.mark_activities_synced(std::vector<int64_t>{999}, std::vector<std::string>{"none"}));
  ASSERT_TRUE(t.db.mark_activities_synced({}, {}));
}

// Rows recorded in one user's session are sent only by that user's sync; unowned rows (from before
// owners were kept, or recorded with nobody logged in) by whoever syncs first, who then owns them.
TEST(ActivityQueries, UnsyncedRowsOfAUserAreTheirOwnAndTheUnowned) {
  TempDatabase t;
  const int64_t a1 = t.db.insert_activity(make("2024-01-15T08:00:00+00:00", "a"), "user-a").value();
  const int64_t none = insert(t, make("2024-01-15T08:01:00+00:00", "n"));
  const int64_t b1 = t.db.insert_activity(make("2024-01-15T08:02:00+00:00", "b"), "user-b").value();
  const int64_t odd = t.db.insert_activity(make("2024-01-15T08:03:00+00:00", "o"), "").value();

  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1, "user-a")), (std::vector<int64_t>{a1, none}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1, "user-b")), (std::vector<int64_t>{none, b1}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(1, "user-b")), (std::vector<int64_t>{none}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1, "%")), (std::vector<int64_t>{none}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1, "")), (std::vector<int64_t>{none, odd}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1)), (std::vector<int64_t>{none}));

  ASSERT_TRUE(t.db.mark_activities_synced(std::vector<int64_t>{a1, none},
                                          std::vector<std::string>{"c1", "c2"}, "user-a"));
  SqliteProbe probe(t.path);
  EXPECT_EQ(probe.column("SELECT COALESCE(owner_user_id, 'NULL') FROM activities ORDER BY id"),
            (std::vector<std::string>{"user-a", "user-a", "user-b", ""}));
  // A re-send (a changed category) of the claimed row stays with user A.
  ASSERT_TRUE(t.db.set_category_for_app("n", "Other", "user-a"));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1, "user-b")), (std::vector<int64_t>{b1}));
  EXPECT_EQ(ids_of(t.db.get_unsynced_activities(-1, "user-a")), (std::vector<int64_t>{none}));
  // Marking without an owner claims nothing.
  ASSERT_TRUE(
      t.db.mark_activities_synced(std::vector<int64_t>{b1}, std::vector<std::string>{"c3"}));
  EXPECT_EQ(probe.value("SELECT owner_user_id FROM activities WHERE id = " + std::to_string(b1)),
            "user-b");
}

TEST(ActivityQueries, CategoryChangeMarksRowsUnsyncedAndCountsThem) {
  TempDatabase t;
  const int64_t a = insert(t, make("2024-01-15T08:00:00+00:00", "Code", "x", "Development"));
  const int64_t b = insert(t, make("2024-01-15T08:01:00+00:00", "code", "y", "Development"));
  insert(t, make("2024-01-15T08:02:00+00:00", "Slack", "z"));
  ASSERT_TRUE(t.db.mark_activities_synced(std::vector<int64_t>{a, b},
                                          std::vector<std::string>{"ca", "cb"}));
  auto changed = t.db.set_category_for_app("CODE", "Development");  // same value still counts
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, 2);
  auto rows = t.db.get_recent_activities(-1);
  ASSERT_TRUE(rows);
  for (const Activity& r : *rows) {
    if (r.app_name == "Slack") continue;
    EXPECT_EQ(r.category, "Development");
    EXPECT_FALSE(r.synced_to_cloud);
    EXPECT_TRUE(r.cloud_id.has_value());  // the old sync fields are kept
  }
  EXPECT_EQ(t.db.set_category_for_app("nothing", "Other").value_or(-1), 0);
}

TEST(ActivityQueries, DeletionsByIdAndByPattern) {
  TempDatabase t;
  insert(t, make("2024-01-15T08:00:00+00:00", "a", "Inbox - Mail"));
  insert(t, make("2024-01-15T08:01:00+00:00", "a", "inbox (3)"));
  insert(t, make("2024-01-15T08:02:00+00:00", "a", "Cat"));
  insert(t, make("2024-01-15T08:03:00+00:00", "a", "Cut"));
  insert(t, make("2024-01-15T08:04:00+00:00", "a", std::nullopt));
  insert(t, make("2024-01-15T08:05:00+00:00", "a", "100%"));
  // The ids of exactly the rows deleted, ascending.
  struct Case {
    std::string pattern;
    std::vector<int64_t> deleted;
  };
  const Case cases[] = {
      {"INBOX%", {1, 2}}, {"C_t", {3, 4}}, {"100\\%", {}}, {"x' OR 1=1 --", {}}, {"%", {6}}};
  for (const Case& c : cases) {
    auto deleted = t.db.delete_activities_by_pattern(c.pattern);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, c.deleted) << c.pattern;
  }
  auto left = t.db.get_recent_activities(-1);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);  // only the row without a title
  EXPECT_EQ((*left)[0].window_title, std::nullopt);
  EXPECT_EQ(t.db.delete_activity(*(*left)[0].id).value_or(-1), 1);
  EXPECT_EQ(t.db.delete_activity(*(*left)[0].id).value_or(-1), 0);
}

TEST(ActivityQueries, RetentionDeletesOnlySynchronisedRowsBeforeTheCutoff) {
  // The clock stands at 2024-01-15T09:00:00.5; stored starts around the cutoffs.
  const std::vector<std::string> starts = {
      "2023-01-15T09:00:00+00:00",     "2024-01-14T09:00:00+00:00",
      "2024-01-14T09:00:00.400+00:00", "2024-01-14T09:00:00.600+00:00",
      "2024-01-15T09:00:00+00:00",     "2024-01-15T09:00:01+00:00",
      "2024-01-16T09:00:00+00:00",     "2024-01-16T09:00:00.600+00:00",
  };
  struct Case {
    int64_t days;
    std::string error;
    int64_t deleted;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {1, "", 3},
      {0, "", 5},
      {-1, "", 7},
      {365, "", 1},
      {366, "", 0},
      {738'000, "", 0},  // reaches back to the year 3
      {740'000, "Retention period out of range", 0},
      {-3'000'000, "Retention period out of range", 0},  // past the year 9999
      {max / 86'400 + 1, "Retention period out of range", 0},
      {max, "Retention period out of range", 0},
      {std::numeric_limits<int64_t>::min(), "Retention period out of range", 0},
  };
  for (const Case& c : cases) {
    TempDatabase t;
    t.clock->set_utc(testing::fixture_start_time() + milliseconds(500));
    std::vector<int64_t> ids;
    std::vector<std::string> clouds;
    for (const std::string& s : starts) {
      ids.push_back(insert(t, make(s, "app")));
      clouds.push_back("cloud-" + s);
      insert(t, make(s, "unsynced"));
    }
    ASSERT_TRUE(t.db.mark_activities_synced(ids, clouds));
    console::Capture capture;
    auto deleted = t.db.delete_old_synced_activities(c.days);
    if (!c.error.empty()) {
      ASSERT_FALSE(deleted) << c.days;
      EXPECT_EQ(deleted.error(), c.error);
      EXPECT_EQ(capture.out_text(), "");
      continue;
    }
    ASSERT_TRUE(deleted) << c.days << ": " << deleted.error();
    EXPECT_EQ(*deleted, c.deleted) << c.days;
    EXPECT_EQ(capture.out_lines(),
              std::vector<std::string>{fmt::format(
                  "🧹 Cleaned up {} old activities (older than {} days)", c.deleted, c.days)});
    EXPECT_EQ(t.db.get_unsynced_activities(-1)->size(), starts.size()) << "unsynced rows stay";
  }
}

TEST(ActivityQueries, DuplicateReportCoversTheLastDayAsInstants) {
  TempDatabase t;  // now: 2024-01-15T09:00:00+00:00
  for (int i = 0; i < 3; ++i) insert(t, make("2024-01-15T08:30:00+00:00", "code", "main.cpp"));
  for (int i = 0; i < 2; ++i) insert(t, make("2024-01-15T08:40:00+00:00", "term", std::nullopt));
  for (int i = 0; i < 2; ++i) insert(t, make("2024-01-14T09:00:01+00:00", "edge", "a \"b\""));
  // Older than 24 hours, though on the previous calendar day: not counted.
  for (int i = 0; i < 4; ++i) insert(t, make("2024-01-14T08:59:59+00:00", "old", "x"));
  for (int i = 0; i < 5; ++i) insert(t, make("2024-01-13T10:00:00+00:00", "older", "y"));
  insert(t, make("2024-01-15T08:30:00+00:00", "code", "other title"));
  insert(t, make("2024-01-15T08:30:00.001+00:00", "code", "main.cpp"));

  auto report = t.db.find_duplicate_activities();
  ASSERT_TRUE(report) << report.error();
  const std::string first =
      "Found 3 duplicate groups:\n3x - 2024-01-15T08:30:00+00:00 - code (main.cpp)\n";
  ASSERT_EQ(report->substr(0, first.size()), first) << *report;
  // The two groups of two come in the database's order.
  const std::string rest = report->substr(first.size());
  const std::string term = "2x - 2024-01-15T08:40:00+00:00 - term (No title)";
  const std::string edge = "2x - 2024-01-14T09:00:01+00:00 - edge (a \"b\")";
  EXPECT_TRUE(rest == term + "\n" + edge || rest == edge + "\n" + term) << rest;

  TempDatabase empty;
  insert(empty, make("2024-01-15T08:30:00+00:00", "code", "once"));
  EXPECT_EQ(empty.db.find_duplicate_activities().value_or(""),
            "No duplicates found in last 24 hours");
}

TEST(ActivityQueries, DuplicateReportReturnsReadErrorsInsteadOfAPartialReport) {
  TempDatabase t;
  for (int i = 0; i < 3; ++i) insert(t, make("2024-01-15T08:30:00+00:00", "code", "ok"));
  SqliteProbe probe(t.path);
  probe.exec(
      "INSERT INTO activities (timestamp, app_name, window_title) VALUES "
      "('2024-01-15T08:31:00+00:00', 'x', X'00'), ('2024-01-15T08:31:00+00:00', 'x', X'00')");
  auto report = t.db.find_duplicate_activities();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "Column 2 (window_title) holds a blob where text is needed");
}

}  // namespace
}  // namespace zarno
