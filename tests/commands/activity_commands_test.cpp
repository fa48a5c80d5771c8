#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

#include "commands/builtin_commands.h"
#include "commands/remote_delete.h"
#include "db/database.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"
#include "fixtures/eventually.h"
#include "fixtures/scripted_server.h"
#include "supabase/supabase_client.h"
#include "sync/sync_manager.h"
#include "util/console.h"

namespace zarno {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

class ActivityCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_activity_commands(harness.registry, fixture.services); }

  // Stores an activity starting at `timestamp` and returns its id.
  int64_t add(const std::string& timestamp, const std::string& app,
              std::optional<std::string> title = "Inbox - Mail") {
    Activity a;
    a.timestamp = timestamp;
    a.app_name = app;
    a.window_title = std::move(title);
    a.duration_seconds = 60;
    a.focus_duration_seconds = 60;
    return fixture.state.db->lock()->insert_activity(a).value();
  }
  void mark_synced(int64_t id) {
    probe.exec("UPDATE activities SET synced_to_cloud = 1 WHERE id = " + std::to_string(id));
  }
  std::vector<std::string> ids() { return probe.column("SELECT id FROM activities ORDER BY id"); }

  testing::CommandState fixture;
  testing::CommandHarness harness{fixture.state};
  testing::SqliteProbe probe = fixture.probe();
  console::Capture console;
};

std::vector<std::string> titles_of(const json& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a["timestamp"].get<std::string>());
  return out;
}

TEST_F(ActivityCommands, ListsAnswerActivityArraysInDeclaredKeyOrder) {
  add("2024-01-14T23:30:00+00:00", "late.exe");
  add("2024-01-15T08:00:00+00:00", "firefox");
  add("2024-01-15T08:30:00+00:00", "code");
  mark_synced(2);

  auto recent = harness.call("get_recent_activities", {{"limit", 2}});
  ASSERT_TRUE(recent.ok);
  EXPECT_EQ(titles_of(recent.value),
            (Lines{"2024-01-15T08:30:00+00:00", "2024-01-15T08:00:00+00:00"}));
  EXPECT_TRUE(recent.json_text.starts_with(
      R"([{"id":3,"timestamp":"2024-01-15T08:30:00+00:00","app_name":"code",)"
      R"("window_title":"Inbox - Mail","url":null,"file_path":null,"duration_seconds":60,)"
      R"("focus_duration_seconds":60,"is_active":true,"is_meeting":false,)"
      R"("meeting_platform":null,"category":null,"project_name":null,"synced_to_cloud":false,)"
      R"("last_synced_at":null,"cloud_id":null},)"))
      << recent.json_text;

  struct Case {
    std::string name;
    json args;
    Lines timestamps;
  };
  const Case cases[] = {
      {"get_recent_activities", {{"limit", 0}}, {}},
      {"get_recent_activities",
       {{"limit", -1}},
       {"2024-01-15T08:30:00+00:00", "2024-01-15T08:00:00+00:00", "2024-01-14T23:30:00+00:00"}},
      {"get_activities_for_date", {{"date", "2024-01-14"}}, {"2024-01-14T23:30:00+00:00"}},
      {"get_activities_for_date",
       {{"date", "2024-01-15"}},
       {"2024-01-15T08:00:00+00:00", "2024-01-15T08:30:00+00:00"}},
      {"get_activities_for_date", {{"date", "2024-1-15"}}, {}},
      {"get_activities_for_date", {{"date", "yesterday"}}, {}},
      {"get_unsynced_activities",
       {{"limit", 10}},
       {"2024-01-14T23:30:00+00:00", "2024-01-15T08:30:00+00:00"}},
      {"get_unsynced_activities", {{"limit", 1}}, {"2024-01-14T23:30:00+00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    auto a = harness.call(c.name, c.args);
    ASSERT_TRUE(a.ok) << a.error();
    ASSERT_TRUE(a.value.is_array());
    EXPECT_EQ(titles_of(a.value), c.timestamps);
  }
  EXPECT_EQ(harness.call("get_recent_activities", {{"limit", 0}}).json_text, "[]");
}

// A refresh asks for the rows after the last id it saw; the edit count tells it when rows it
// already holds changed or went away, so it reads everything again.
TEST_F(ActivityCommands, RowsAfterAnIdComeWithTheCountOfOtherEdits) {
  add("2024-01-15T08:00:00+00:00", "firefox");
  add("2024-01-15T07:00:00+00:00", "code");  // an older start recorded later
  auto after = [&](json id) {
    auto a = harness.call("get_recent_activities", {{"limit", 100}, {"afterId", std::move(id)}});
    EXPECT_TRUE(a.ok) << a.error();
    std::vector<int64_t> ids;
    for (const auto& row : a.value["activities"]) ids.push_back(row["id"].get<int64_t>());
    return std::pair{a.value["edits"].get<uint64_t>(), ids};
  };
  using Seen = std::pair<uint64_t, std::vector<int64_t>>;
  EXPECT_EQ(after(0), (Seen{0, {1, 2}}));
  EXPECT_EQ(after(1), (Seen{0, {2}}));
  add("2024-01-15T09:00:00+00:00", "code");
  add("2024-01-15T09:30:00+00:00", "slack");
  EXPECT_EQ(after(2), (Seen{0, {4, 3}}));
  EXPECT_TRUE(harness.call("get_recent_activities", {{"limit", 1}, {"afterId", 2}}).json_text.starts_with(
      R"({"edits":0,"activities":[{"id":4,)"));

  // Marking rows synced changes nothing a reader shows; edits that match no row are no edits.
  ASSERT_TRUE(fixture.state.db->lock()->mark_activities_synced(std::vector<int64_t>{1}, Lines{"c1"}).ok());
  ASSERT_FALSE(harness.call("delete_activity", {{"id", 99}}).ok);
  ASSERT_TRUE(harness.call("set_app_category", {{"appName", "nothing.exe"}, {"category", "Code"}}).ok);
  ASSERT_TRUE(harness.call("cleanup_old_activities", {{"retentionDays", 30}}).ok);
  EXPECT_EQ(after(4), (Seen{0, {}}));

  ASSERT_TRUE(harness.call("set_app_category", {{"appName", "FIREFOX"}, {"category", "Research"}}).ok);
  EXPECT_EQ(after(4), (Seen{1, {}}));
  ASSERT_TRUE(harness.call("delete_activity", {{"id", 2}}).ok);
  ASSERT_TRUE(harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "Inbox%"}}).ok);
  EXPECT_EQ(after(0), (Seen{3, {}}));

  // Without the key, or with null, the answer is the plain list.
  EXPECT_EQ(harness.call("get_recent_activities", {{"limit", 5}, {"afterId", nullptr}}).json_text, "[]");
}

// The long edits run in steps of a few thousand rows, each its own transaction: over more rows
// than a step they answer what one statement would, and readers hear of each edit once.
TEST_F(ActivityCommands, LongEditsInStepsAnswerAsOneStatementWould) {
  probe.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 12500) "
      "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds) SELECT "
      "printf('2024-01-1%dT08:%02d:%02d+00:00', i % 3, (i / 60) % 60, i % 60), "
      "CASE WHEN i % 5 = 0 THEN 'slack' ELSE 'Code' END, "
      "CASE WHEN i % 7 = 0 THEN 'secret - ' ELSE 'file - ' END || i, 5 FROM n");
  mark_synced(1);
  const auto edits = [&] {
    return harness.call("get_recent_activities", {{"limit", 1}, {"afterId", 1'000'000}})
        .value["edits"]
        .get<uint64_t>();
  };
  auto set = harness.call("set_app_category", {{"appName", "code"}, {"category", "Dev"}});
  ASSERT_TRUE(set.ok) << set.error();
  EXPECT_EQ(set.value, "Updated 10000 activities for 'code' to 'Dev'");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE category = 'Dev' AND "
                        "synced_to_cloud = 0 AND app_name = 'Code'"),
            "10000");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE category IS NOT NULL"), "10000");
  EXPECT_EQ(edits(), 1u);

  const std::string secret = probe.value("SELECT COUNT(*) FROM activities WHERE window_title LIKE 'SECRET%'");
  auto deleted = harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "SECRET%"}});
  ASSERT_TRUE(deleted.ok) << deleted.error();
  EXPECT_EQ(deleted.value, "Deleted " + secret + " activities matching pattern 'SECRET%'");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE window_title LIKE 'secret%'"), "0");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities"), std::to_string(12'500 - std::stoi(secret)));
  EXPECT_EQ(edits(), 2u);

  probe.exec("UPDATE activities SET synced_to_cloud = 1 WHERE id % 2 = 0");
  const std::string synced = probe.value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 1");
  auto cleaned = harness.call("cleanup_old_activities", {{"retentionDays", 1}});
  ASSERT_TRUE(cleaned.ok) << cleaned.error();
  EXPECT_EQ(cleaned.value, "Cleaned up " + synced + " old activities (older than 1 days)");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 1"), "0");
  EXPECT_EQ(edits(), 3u);
  EXPECT_EQ(console.out_lines().back(),
            "🧹 Cleaned up " + synced + " old activities (older than 1 days)");
}

// A day or week of the page is read by its instants, newest first, with the edit count.
TEST_F(ActivityCommands, ARangeOfInstantsComesWithTheCountOfOtherEdits) {
  add("2024-01-15T04:59:59+00:00", "before");
  const int64_t first = add("2024-01-15T05:00:00+00:00", "first");
  const int64_t last = add("2024-01-16T04:59:59.900+00:00", "last");
  add("2024-01-16T05:00:00+00:00", "after");
  auto range = harness.call("get_activities_between",
                            {{"from", "2024-01-15T05:00:00.000Z"}, {"to", "2024-01-16T05:00:00.000Z"}});
  ASSERT_TRUE(range.ok) << range.error();
  EXPECT_EQ(range.value["edits"], 0);
  std::vector<int64_t> got;
  for (const auto& row : range.value["activities"]) got.push_back(row["id"].get<int64_t>());
  EXPECT_EQ(got, (std::vector<int64_t>{last, first}));
  EXPECT_EQ(harness.call("get_activities_between", {{"from", "yesterday"}, {"to", "2024-01-16T05:00:00Z"}}).error(),
            "Invalid time range: expected RFC 3339 instants");
  // An end past what an instant holds is refused, not read as a year before the start.
  EXPECT_EQ(harness
                .call("get_activities_between",
                      {{"from", "2024-01-15T05:00:00Z"}, {"to", "2300-01-01T00:00:00Z"}})
                .error(),
            "Invalid time range: expected RFC 3339 instants");
  EXPECT_EQ(harness.call("get_activities_between", {{"from", "2024-01-15T05:00:00Z"}}).error(),
            "command get_activities_between missing required key to");
}

TEST_F(ActivityCommands, ArgumentsAreRefusedBeforeAnythingChanges) {
  add("2024-01-15T08:00:00+00:00", "firefox");
  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"get_recent_activities", json::object(),
       "command get_recent_activities missing required key limit"},
      {"get_recent_activities",
       {{"limit", 3000000000LL}},
       "invalid args `limit` for command `get_recent_activities`: invalid value: integer "
       "`3000000000`, expected i32"},
      {"get_recent_activities",
       {{"limit", 5}, {"afterId", "7"}},
       "invalid args `afterId` for command `get_recent_activities`: invalid type: string \"7\", "
       "expected i64"},
      {"get_unsynced_activities",
       {{"limit", 2.5}},
       "invalid args `limit` for command `get_unsynced_activities`: invalid type: floating point "
       "`2.5`, expected i32"},
      {"get_activities_for_date",
       {{"date", nullptr}},
       "invalid args `date` for command `get_activities_for_date`: invalid type: null, expected "
       "a string"},
      {"delete_activity", json::object(), "command delete_activity missing required key id"},
      {"delete_activity",
       {{"id", "1"}},
       "invalid args `id` for command `delete_activity`: invalid type: string \"1\", expected "
       "i64"},
      {"delete_activities_by_pattern", json::object(),
       "command delete_activities_by_pattern missing required key windowTitlePattern"},
      {"cleanup_old_activities",
       {{"retentionDays", 1.0}},
       "invalid args `retentionDays` for command `cleanup_old_activities`: invalid type: "
       "floating point `1.0`, expected i64"},
      {"set_app_category",
       {{"appName", "firefox"}},
       "command set_app_category missing required key category"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    EXPECT_EQ(harness.call(c.name, c.args).error(), c.error);
  }
  EXPECT_EQ(ids(), (Lines{"1"}));
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(ActivityCommands, DatabaseFailuresCarryEachCommandsPrefix) {
  probe.exec("DROP TABLE activities");
  probe.exec("DROP TABLE activity_counts");  // the counts the statistics read
  const std::pair<std::string, json> cases[] = {
      {"get_recent_activities", {{"limit", 5}}},
      {"get_activities_for_date", {{"date", "2024-01-15"}}},
      {"get_activities_between", {{"from", "2024-01-15T05:00:00Z"}, {"to", "2024-01-16T05:00:00Z"}}},
      {"get_unsynced_activities", {{"limit", 5}}},
      {"check_duplicate_activities", json::object()},
      {"set_app_category", {{"appName", "a"}, {"category", "b"}}},
      {"delete_activity", {{"id", 1}}},
      {"delete_activities_by_pattern", {{"windowTitlePattern", "%"}}},
      {"cleanup_old_activities", {{"retentionDays", 30}}},
      {"get_db_stats", json::object()},
  };
  const std::string prefixes[] = {
      "Database error: ",
      "Database error: ",
      "Database error: ",
      "Database error: ",
      "Error checking duplicates: ",
      "Failed to update category: ",
      "Failed to delete from local database: ",
      "Failed to delete from local database: ",
      "Failed to cleanup old activities: ",
      "Failed to get database stats: ",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    auto a = harness.call(cases[i].first, cases[i].second);
    EXPECT_FALSE(a.ok);
    const char* table = cases[i].first == "get_db_stats" ? "activity_counts" : "activities";
    EXPECT_EQ(a.error(), prefixes[i] + "no such table: " + table);
  }
  // The lock was released every time: the database is usable at once.
  EXPECT_TRUE(fixture.state.db->lock()->get_setting("x"));
}

TEST_F(ActivityCommands, DuplicateReport) {
  EXPECT_EQ(harness.call("check_duplicate_activities").value,
            "No duplicates found in last 24 hours");
  for (int i = 0; i < 3; ++i) add("2024-01-15T08:30:00+00:00", "code", "main.cpp");
  for (int i = 0; i < 2; ++i) add("2024-01-13T08:30:00+00:00", "code", "old.cpp");
  EXPECT_EQ(harness.call("check_duplicate_activities").value,
            "Found 1 duplicate groups:\n3x - 2024-01-15T08:30:00+00:00 - code (main.cpp)");
  for (int i = 0; i < 2; ++i) add("2024-01-15T08:40:00+00:00", "term", std::nullopt);
  EXPECT_EQ(harness.call("check_duplicate_activities").value,
            "Found 2 duplicate groups:\n3x - 2024-01-15T08:30:00+00:00 - code (main.cpp)\n"
            "2x - 2024-01-15T08:40:00+00:00 - term (No title)");
}

TEST_F(ActivityCommands, SetAppCategoryUpdatesEveryCaseAndClearsTheSyncFlag) {
  add("2024-01-15T08:00:00+00:00", "Firefox");
  add("2024-01-15T08:10:00+00:00", "firefox");
  add("2024-01-15T08:20:00+00:00", "code");
  mark_synced(1);
  EXPECT_EQ(
      harness.call("set_app_category", {{"appName", "FIREFOX"}, {"category", "Research"}}).value,
      "Updated 2 activities for 'FIREFOX' to 'Research'");
  EXPECT_EQ(probe.column("SELECT category || '/' || synced_to_cloud FROM activities ORDER BY id"),
            (Lines{"Research/0", "Research/0", "NULL"}));
  EXPECT_EQ(harness.call("set_app_category", {{"appName", "vim"}, {"category", "Code"}}).value,
            "Updated 0 activities for 'vim' to 'Code'");
}

TEST_F(ActivityCommands, DeleteActivityWhenNotLoggedInDeletesLocallyOnly) {
  add("2024-01-15T08:00:00+00:00", "firefox");
  add("2024-01-15T08:10:00+00:00", "code");
  EXPECT_EQ(harness.call("delete_activity", {{"id", 1}}).value, "Activity 1 deleted");
  EXPECT_EQ(ids(), (Lines{"2"}));
  EXPECT_EQ(console.out_lines(), (Lines{
                                     "🔴 DELETE REQUEST for activity ID: 1",
                                     "🔴 Attempting to delete from local database...",
                                     "✅ Deleted from local database",
                                     "🔴 Checking if logged in to Supabase...",
                                     "⚠️ Not logged in - only deleted locally",
                                     "🎉 DELETE COMPLETE for ID: 1",
                                 }));
  // No such row: refused, and said so.
  console.clear();
  EXPECT_EQ(harness.call("delete_activity", {{"id", 99}}).error(),
            "Failed to delete from local database: no activity 99");
  EXPECT_EQ(console.out_lines(), (Lines{
                                     "🔴 DELETE REQUEST for activity ID: 99",
                                     "🔴 Attempting to delete from local database...",
                                     "⚠️ No activity 99 to delete",
                                 }));
  EXPECT_EQ(ids(), (Lines{"2"}));
}

TEST_F(ActivityCommands, DeleteByPatternUsesLikeAndLeavesUntitledRows) {
  add("2024-01-15T08:00:00+00:00", "mail", "Inbox");
  add("2024-01-15T08:01:00+00:00", "mail", "INBOX");
  add("2024-01-15T08:02:00+00:00", "mail", "Inbox (3)");
  add("2024-01-15T08:03:00+00:00", "term", std::nullopt);
  EXPECT_EQ(harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "Inbox"}}).value,
            "Deleted 2 activities matching pattern 'Inbox'");
  EXPECT_EQ(ids(), (Lines{"3", "4"}));
  EXPECT_EQ(harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "%"}}).value,
            "Deleted 1 activities matching pattern '%'");
  EXPECT_EQ(ids(), (Lines{"4"}));
  EXPECT_TRUE(console.lines().empty());  // not logged in: no line at all
}

TEST_F(ActivityCommands, CleanupDeletesOnlyOldSynchronisedRows) {
  const int64_t old_synced = add("2023-11-01T08:00:00+00:00", "a");
  add("2023-11-01T09:00:00+00:00", "b");  // old, never synchronised
  const int64_t recent_synced = add("2024-01-15T08:00:00+00:00", "c");
  mark_synced(old_synced);
  mark_synced(recent_synced);
  EXPECT_EQ(harness.call("cleanup_old_activities", {{"retentionDays", 30}}).value,
            "Cleaned up 1 old activities (older than 30 days)");
  EXPECT_EQ(console.out_lines(), (Lines{"🧹 Cleaned up 1 old activities (older than 30 days)"}));
  EXPECT_EQ(ids(), (Lines{"2", "3"}));
  EXPECT_EQ(harness.call("cleanup_old_activities", {{"retentionDays", -1}}).value,
            "Cleaned up 1 old activities (older than -1 days)");
  EXPECT_EQ(ids(), (Lines{"2"}));

  for (int64_t days : {INT64_MAX, INT64_MIN, int64_t{3'000'000}, int64_t{-3'000'000}}) {
    SCOPED_TRACE(days);
    EXPECT_EQ(harness.call("cleanup_old_activities", {{"retentionDays", days}}).error(),
              "Failed to cleanup old activities: Retention period out of range");
  }
  EXPECT_EQ(ids(), (Lines{"2"}));
}

TEST_F(ActivityCommands, DbStatsTextKeepsItsKeyOrder) {
  const auto size_kb =
      std::stoll(probe.value("SELECT page_count * page_size FROM pragma_page_count, "
                             "pragma_page_size")) /
      1024;
  EXPECT_EQ(harness.call("get_db_stats").value,
            fmt::format(R"({{"total":0,"unsynced":0,"size_kb":{}}})", size_kb));
  add("2024-01-15T08:00:00+00:00", "a");
  mark_synced(add("2024-01-15T08:01:00+00:00", "b"));
  auto stats = json::parse(harness.call("get_db_stats").value.get<std::string>());
  EXPECT_EQ(stats["total"], 2);
  EXPECT_EQ(stats["unsynced"], 1);
}

// Another account's unsynced rows on this computer wait for that account: the session's lists,
// figures, category changes and deletes cover its own rows and rows of nobody only.
TEST_F(ActivityCommands, AnotherAccountsRowsAreNeitherShownNorChanged) {
  const auto add_owned = [&](const std::string& timestamp, const char* owner) {
    Activity a;
    a.timestamp = timestamp;
    a.app_name = "mail";
    a.window_title = std::string("title of ") + (owner ? owner : "nobody");
    a.duration_seconds = 60;
    const std::optional<std::string_view> who =
        owner ? std::optional<std::string_view>(owner) : std::nullopt;
    return fixture.state.db->lock()->insert_activity(a, who).value();
  };
  const int64_t of_a = add_owned("2024-01-15T08:00:00+00:00", "user-a");
  const int64_t of_b = add_owned("2024-01-15T08:10:00+00:00", "user-b");
  const int64_t of_nobody = add_owned("2024-01-15T08:20:00+00:00", nullptr);
  add_owned("2024-01-15T08:00:00+00:00", "user-a");  // a duplicate of A's row
  fixture.state.session_user_id->set("user-b");

  const auto shown = [&](const std::string& command, json args) {
    std::set<std::string> titles;
    auto answer = harness.call(command, std::move(args));
    EXPECT_TRUE(answer.ok) << command;
    for (const auto& a : answer.value) titles.insert(a["window_title"].get<std::string>());
    return titles;
  };
  const std::set<std::string> own{"title of user-b", "title of nobody"};
  EXPECT_EQ(shown("get_recent_activities", {{"limit", -1}}), own);
  EXPECT_EQ(shown("get_unsynced_activities", {{"limit", -1}}), own);
  EXPECT_EQ(shown("get_activities_for_date", {{"date", "2024-01-15"}}),
            own);
  auto after = harness.call("get_recent_activities", {{"limit", -1}, {"afterId", 0}});
  EXPECT_EQ(after.value["activities"].size(), 2u);
  auto stats = json::parse(harness.call("get_db_stats").value.get<std::string>());
  EXPECT_EQ(stats["total"], 2);
  EXPECT_EQ(stats["unsynced"], 2);
  EXPECT_EQ(harness.call("check_duplicate_activities").value,
            "No duplicates found in last 24 hours");

  EXPECT_EQ(harness.call("set_app_category", {{"appName", "mail"}, {"category", "Email"}}).value,
            "Updated 2 activities for 'mail' to 'Email'");
  // A's row is refused exactly as a row that does not exist.
  const auto refused = [&](int64_t id) {
    console.clear();
    auto answer = harness.call("delete_activity", {{"id", id}});
    std::string lines;
    for (const auto& line : console.out_lines()) lines += line + "\n";
    return answer.error() + "\n" + lines;
  };
  const std::string unknown = refused(999);
  std::string own_refusal = refused(of_a);
  const std::string id_text = std::to_string(of_a);
  for (size_t at; (at = own_refusal.find(id_text)) != std::string::npos;)
    own_refusal.replace(at, id_text.size(), "999");
  EXPECT_EQ(own_refusal, unknown);
  EXPECT_NE(unknown.find("no activity 999"), std::string::npos) << unknown;
  harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "title of%"}});
  probe.exec("UPDATE activities SET synced_to_cloud = 1");
  harness.call("cleanup_old_activities", {{"retentionDays", -1}});
  EXPECT_EQ(probe.column("SELECT id || ':' || IFNULL(category, '-') FROM activities ORDER BY id"),
            (Lines{std::to_string(of_a) + ":-", "4:-"}))
      << "B's and nobody's rows (" << of_b << ", " << of_nobody << ") went; A's stayed as they were";

  // Nobody logged in: only rows of nobody.
  fixture.state.session_user_id->set(std::nullopt);
  EXPECT_EQ(shown("get_recent_activities", {{"limit", -1}}), std::set<std::string>{});
}

// The hosted backend's activities table as the scripted server keeps it: one row per (device,
// user, local id), removed by DELETE requests whose filter names all three, as the real REST
// interface would ("eq." or "in.(...)" for the id, percent-encoded values).
struct RemoteRow {
  std::string device;
  std::string user;
  int64_t local_id;
  std::string title;  // what the cloud holds: ciphertext under end-to-end encryption
  bool operator==(const RemoteRow&) const = default;
};

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

class RemoteTable {
 public:
  explicit RemoteTable(testing::ScriptedServer& server) {
    server.reply_with("DELETE", "/rest/v1/activities", [this](const testing::RecordedRequest& r) {
      std::map<std::string, std::string> filter;
      std::string_view query = r.query;
      while (!query.empty()) {
        const auto amp = query.find('&');
        const auto clause = query.substr(0, amp);
        const auto eq = clause.find('=');
        filter[std::string(clause.substr(0, eq))] = std::string(clause.substr(eq + 1));
        query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
      }
      if (!filter.contains("device_id") || !filter.contains("user_id") ||
          !filter.contains("synced_from_local_id") || filter.size() != 3)
        return testing::ScriptedReply::text(400, "unexpected filter " + r.query);
      std::set<int64_t> ids;
      std::string id_text = filter["synced_from_local_id"];
      if (id_text.starts_with("eq.")) {
        ids.insert(std::stoll(id_text.substr(3)));
      } else {
        std::stringstream list(id_text.substr(4, id_text.size() - 5));  // in.(...)
        for (std::string id; std::getline(list, id, ',');) ids.insert(std::stoll(id));
      }
      const std::string device = percent_decode(filter["device_id"].substr(3));
      const std::string user = percent_decode(filter["user_id"].substr(3));
      std::lock_guard lock(mutex_);
      std::erase_if(rows_, [&](const RemoteRow& row) {
        return row.device == device && row.user == user && ids.contains(row.local_id);
      });
      return testing::ScriptedReply::text(204, "");
    });
  }
  void add(RemoteRow row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(std::move(row));
  }
  std::vector<RemoteRow> rows() {
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  std::mutex mutex_;
  std::vector<RemoteRow> rows_;
};

// The remote half against a stand-in hosted backend: filter, headers and the failure texts that
// the delete commands print.
TEST(RemoteActivityDelete, SendsThisDevicesFilterWithTheAccessToken) {
  testing::ScriptedServer server;
  testing::CommandState fixture(default_config(), server.url());
  fixture.fakes.system->set_host_name(std::string("host a"));
  const platform::SystemInfo& system = *fixture.fakes.system;
  server.reply("DELETE", "/rest/v1/activities", testing::ScriptedReply::text(204, ""));
  const int64_t seven[] = {7};

  auto no_token = commands::delete_remote_activities(fixture.state, system, seven, "user-1");
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error(), "Not authenticated. Please login first.");
  EXPECT_EQ(server.request_count(), 0u);

  fixture.state.supabase_client->lock()->access_token = "token-1";
  EXPECT_TRUE(commands::delete_remote_activities(fixture.state, system, seven, "user 1"));
  EXPECT_TRUE(commands::delete_remote_activities(fixture.state, system, {}, "user 1"));  // no request
  std::vector<int64_t> many(250);
  std::iota(many.begin(), many.end(), 1);
  EXPECT_TRUE(commands::delete_remote_activities(fixture.state, system, many, "user-1"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].query,
            "synced_from_local_id=eq.7&device_id=eq.host%20a&user_id=eq.user%201");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(requests[0].header("apikey"), "anon-key");
  // 250 ids in requests of 100, 100 and 50.
  EXPECT_TRUE(requests[1].query.starts_with("synced_from_local_id=in.(1,2,"));
  EXPECT_NE(requests[1].query.find(",100)&device_id=eq.host%20a&user_id=eq.user-1"),
            std::string::npos);
  EXPECT_TRUE(requests[2].query.starts_with("synced_from_local_id=in.(101,"));
  EXPECT_TRUE(requests[3].query.starts_with("synced_from_local_id=in.(201,"));
  EXPECT_NE(requests[3].query.find(",250)&"), std::string::npos);

  server.set_reply("DELETE", "/rest/v1/activities",
                   testing::ScriptedReply::text(403, "permission denied"));
  auto refused = commands::delete_remote_activities(fixture.state, system, many, "user-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to delete: permission denied");
  EXPECT_EQ(server.request_count(), 5u);  // the first failure ends it
}

TEST(RemoteActivityDelete, NobodyLoggedInHasNoUserId) {
  testing::CommandState fixture;
  EXPECT_EQ(commands::session_user_id(fixture.state), std::nullopt);
}

// Logged in: the commands delete locally, then remotely; a remote failure is only a line.
class LoggedInDeletes : public ActivityCommands {
 protected:
  LoggedInDeletes() {
    fixture.state.supabase_client = make_shared_guarded<SupabaseClient>(server.url(), "anon-key");
    auto manager = std::make_shared<SyncManager>();
    manager->user_id = "user-1";
    fixture.state.session_user_id->set(manager->user_id);
    fixture.state.sync_manager->set(manager);
    fixture.fakes.system->set_host_name(std::string("host-a"));
  }
  // Closes the client's kept-alive connection before the server stops.
  ~LoggedInDeletes() override {
    fixture.state.supabase_client.reset();
  }
  testing::ScriptedServer server;
  RemoteTable remote{server};
};

TEST_F(LoggedInDeletes, RemoteRowsGoTooAndRemoteFailuresOnlyPrint) {
  add("2024-01-15T08:00:00+00:00", "mail", "Inbox");
  add("2024-01-15T08:01:00+00:00", "mail", "Inbox");
  add("2024-01-15T08:02:00+00:00", "mail", "Inbox");

  // No access token: refused before any request, the local delete still answers.
  EXPECT_EQ(harness.call("delete_activity", {{"id", 1}}).value, "Activity 1 deleted");
  EXPECT_EQ(
      console.out_lines(),
      (Lines{"🔴 DELETE REQUEST for activity ID: 1", "🔴 Attempting to delete from local database...",
             "✅ Deleted from local database", "🔴 Checking if logged in to Supabase...",
             "✅ Logged in! Deleting from Supabase...",
             "⚠️ Deleted locally but Supabase delete failed: Not authenticated. Please login "
             "first.",
             "🎉 DELETE COMPLETE for ID: 1"}));
  EXPECT_EQ(server.request_count(), 0u);

  fixture.state.supabase_client->lock()->access_token = "token-1";
  console.clear();
  EXPECT_EQ(harness.call("delete_activity", {{"id", 2}}).value, "Activity 2 deleted");
  EXPECT_EQ(console.out_lines()[5], "✅ Deleted activity 2 from both local and Supabase");
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].query,
            "synced_from_local_id=eq.2&device_id=eq.host-a&user_id=eq.user-1");

  // Nothing matched: nothing to delete remotely, and no request.
  console.clear();
  EXPECT_EQ(harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "In&box#"}}).value,
            "Deleted 0 activities matching pattern 'In&box#'");
  EXPECT_EQ(console.out_lines(), (Lines{"✅ Deleted 0 activities from both local and Supabase"}));
  EXPECT_EQ(server.request_count(), 1u);

  server.set_reply("DELETE", "/rest/v1/activities", testing::ScriptedReply::text(500, "boom"));
  console.clear();
  EXPECT_EQ(harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "Inbox"}}).value,
            "Deleted 1 activities matching pattern 'Inbox'");
  EXPECT_EQ(console.out_lines(),
            (Lines{"⚠️ Deleted 1 locally but Supabase delete failed: Failed to delete: boom"}));
  EXPECT_EQ(server.requests().back().query,
            "synced_from_local_id=eq.3&device_id=eq.host-a&user_id=eq.user-1");
  EXPECT_EQ(ids(), Lines{});
}

// A backend that does not answer holds no lock: while the delete waits, the client (what a logout
// or a login takes) is free.
TEST_F(LoggedInDeletes, ARemoteDeleteWaitsWithoutHoldingTheClient) {
  fixture.state.supabase_client->lock()->access_token = "token-1";
  add("2024-01-15T08:00:00+00:00", "mail", "Inbox");
  testing::ScriptedReply silent = testing::ScriptedReply::text(204, "");
  silent.delay = std::chrono::seconds(3);
  server.set_reply("DELETE", "/rest/v1/activities", silent);
  std::thread deleting([&] { harness.call("delete_activity", {{"id", 1}}); });
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
  const auto start = std::chrono::steady_clock::now();
  fixture.state.supabase_client->with([](SupabaseClient& c) { c.access_token.reset(); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  deleting.join();
}

// force_sync holds the sync-manager slot across a whole cycle (uploads, location look-up): a
// delete meanwhile still learns the user and goes through.
TEST_F(LoggedInDeletes, ADeleteDoesNotWaitForACycleHoldingTheSlot) {
  fixture.state.supabase_client->lock()->access_token = "token-1";
  add("2024-01-15T08:00:00+00:00", "mail", "Inbox");
  std::atomic<bool> answered = false;
  std::thread deleting;
  {
    auto held = fixture.state.sync_manager->lock();
    deleting = std::thread([&] {
      harness.call("delete_activity", {{"id", 1}});
      answered = true;
    });
    EXPECT_TRUE(testing::eventually([&] { return answered.load(); }));
  }
  deleting.join();
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].query,
            "synced_from_local_id=eq.1&device_id=eq.host-a&user_id=eq.user-1");
}

// Two computers of one user number their rows alike, and a second user shares this computer:
// a delete here removes this computer's copies of exactly the rows deleted here, whatever the
// cloud titles read (ciphertext under end-to-end encryption never matches a pattern).
TEST_F(LoggedInDeletes, DeletesTouchOnlyThisDevicesCopiesOfTheDeletedRows) {
  fixture.state.supabase_client->lock()->access_token = "token-1";
  add("2024-01-15T08:00:00+00:00", "mail", "Inbox - Mail");    // 1
  add("2024-01-15T08:01:00+00:00", "code", "main.cpp");        // 2
  add("2024-01-15T08:02:00+00:00", "mail", "Inbox - Drafts");  // 3
  add("2024-01-15T08:03:00+00:00", "code", "notes");           // 4
  for (int64_t id = 1; id <= 4; ++id) {
    remote.add({"host-a", "user-1", id, "c2VhbGVk" + std::to_string(id)});
    remote.add({"host-b", "user-1", id, "c2VhbGVk" + std::to_string(id)});
  }
  remote.add({"host-a", "user-2", 1, "other user"});
  // Another account's row 5 here, and a copy of this user's under 5 from an earlier row 5 (ids
  // come back once the highest row is gone): the refused delete sends nothing.
  Activity of_other;
  of_other.timestamp = "2024-01-15T08:04:00+00:00";
  of_other.app_name = "mail";
  ASSERT_EQ(fixture.state.db->lock()->insert_activity(of_other, "user-2").value(), 5);
  remote.add({"host-a", "user-1", 5, "earlier row 5"});
  const size_t requests_before = server.request_count();
  EXPECT_EQ(harness.call("delete_activity", {{"id", 5}}).error(),
            "Failed to delete from local database: no activity 5");
  EXPECT_EQ(server.request_count(), requests_before);

  EXPECT_EQ(harness.call("delete_activity", {{"id", 2}}).value, "Activity 2 deleted");
  console.clear();
  EXPECT_EQ(harness.call("delete_activities_by_pattern", {{"windowTitlePattern", "Inbox%"}}).value,
            "Deleted 2 activities matching pattern 'Inbox%'");
  EXPECT_EQ(console.out_lines(), (Lines{"✅ Deleted 2 activities from both local and Supabase"}));
  EXPECT_EQ(server.requests().back().query,
            "synced_from_local_id=in.(1,3)&device_id=eq.host-a&user_id=eq.user-1");

  EXPECT_EQ(ids(), (Lines{"4", "5"}));
  EXPECT_EQ(remote.rows(), (std::vector<RemoteRow>{{"host-b", "user-1", 1, "c2VhbGVk1"},
                                                   {"host-b", "user-1", 2, "c2VhbGVk2"},
                                                   {"host-b", "user-1", 3, "c2VhbGVk3"},
                                                   {"host-a", "user-1", 4, "c2VhbGVk4"},
                                                   {"host-b", "user-1", 4, "c2VhbGVk4"},
                                                   {"host-a", "user-2", 1, "other user"},
                                                   {"host-a", "user-1", 5, "earlier row 5"}}));
}

}  // namespace
}  // namespace zarno
