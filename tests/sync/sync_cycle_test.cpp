#include "sync/sync_cycle.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <regex>
#include <thread>

#include "fixtures/temp_database.h"
#include "sync/sync_world.h"
#include "util/base64.h"
#include "util/console.h"

namespace zarno {
namespace {

using testing::ScriptedReply;
using testing::SqliteProbe;
using testing::SyncWorld;

std::vector<testing::RecordedRequest> requests_to(const testing::ScriptedServer& server,
                                                  const std::string& path) {
  std::vector<testing::RecordedRequest> found;
  for (auto& r : server.requests())
    if (r.path == path) found.push_back(r);
  return found;
}

TEST(SyncCycleTest, NothingToSyncWithoutApiKeyDoesNothing) {
  SyncWorld world;
  console::Capture capture;
  EXPECT_EQ(sync_once(world.manager(std::nullopt)), (SyncCounts{0, 0}));
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(world.portal.request_count(), 0u);
  EXPECT_EQ(world.backend.request_count(), 0u);
}

TEST(SyncCycleTest, WithApiKeyTheStatisticsGoOutEvenWithNothingToSync) {
  SyncWorld world;
  console::Capture capture;
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{0, 0}));
  ASSERT_EQ(world.portal.request_count(), 1u);
  EXPECT_EQ(world.portal.requests()[0].body,
            R"({"screenshot_stats":{"analyzed":0,"date":"2024-01-15","deleted":0,)"
            R"("duplicates":0,"pending":0,"total":0}})");
  EXPECT_EQ(world.backend.request_count(), 0u);  // no location look-up without activities
  EXPECT_TRUE(capture.lines().empty());
}

TEST(SyncCycleTest, PortalSyncSendsMarksAndGivesCloudIds) {
  SyncWorld world;
  const int64_t first = world.add_activity("Editor");
  world.add_activity(std::nullopt, "2024-01-15T08:01:00+00:00");
  world.add_ai_context("ctx-1", "2024-01-15T08:00:00+00:00");
  console::Capture capture;
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{2, 1}));
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{"📤 Syncing 2 activities...", "📤 Syncing 1 AI contexts...",
                                      "✅ Synced 1 AI contexts to cloud"}));
  EXPECT_TRUE(capture.err_lines().empty());

  const auto posts = world.portal.requests();
  ASSERT_EQ(posts.size(), 3u);
  const auto activities = posts[0].json()["activities"];
  ASSERT_EQ(activities.size(), 2u);
  EXPECT_EQ(activities[0]["synced_from_local_id"], first);
  EXPECT_EQ(activities[0]["location_city"], "Oslo");
  EXPECT_EQ(activities[1]["location_country"], "Norway");
  EXPECT_EQ(activities[0]["device_id"], "test-host");
  EXPECT_EQ(activities[0]["organization_id"], "org-1");
  EXPECT_EQ(posts[1].json()["ai_contexts"][0]["id"], "ctx-1");
  EXPECT_TRUE(posts[2].json().contains("screenshot_stats"));
  EXPECT_EQ(requests_to(world.backend, "/json/").size(), 1u);

  SqliteProbe probe(world.dir / "zarno.db");
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const auto cloud_ids = probe.column("SELECT cloud_id FROM activities ORDER BY id");
  ASSERT_EQ(cloud_ids.size(), 2u);
  for (const auto& id : cloud_ids) EXPECT_TRUE(std::regex_match(id, uuid)) << id;
  EXPECT_NE(cloud_ids[0], cloud_ids[1]);
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 1"), "2");
  EXPECT_EQ(probe.value("SELECT synced_to_cloud FROM ai_contexts"), "1");

  world.portal.clear_requests();
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{0, 0}));  // nothing is sent twice
  EXPECT_EQ(world.portal.request_count(), 1u);
}

TEST(SyncCycleTest, WithoutApiKeyBothStepsUseTheHostedBackend) {
  SyncWorld world;
  world.supabase->lock()->access_token = "at";
  world.backend.set_reply("POST", "/rest/v1/activities", ScriptedReply::text(201, ""));
  world.backend.set_reply("POST", "/rest/v1/ai_contexts", ScriptedReply::text(201, "[]"));
  world.add_activity();
  world.add_ai_context("ctx-1", "2024-01-15T08:00:00+00:00");
  console::Capture capture;
  EXPECT_EQ(sync_once(world.manager(std::nullopt)), (SyncCounts{1, 1}));
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{
                "📤 Syncing 1 activities...", "⚠️ No API key, using legacy Supabase sync",
                "✅ Synced 1 activities successfully", "📤 Syncing 1 AI contexts...",
                "⚠️ No API key, using legacy Supabase sync",
                "🤖 Syncing 1 AI contexts to Supabase...", "✅ Synced 1 AI contexts successfully",
                "📥 Supabase response: []", "✅ Synced 1 AI contexts to cloud"}));
  EXPECT_EQ(world.portal.request_count(), 0u);
  const auto upsert = requests_to(world.backend, "/rest/v1/activities").at(0);
  EXPECT_EQ(nlohmann::json::parse(upsert.body)[0]["location_city"], "Oslo");
}

TEST(SyncCycleTest, HostedBackendFailuresLeaveRowsUnsynced) {
  SyncWorld world;  // the client holds no access token
  world.add_activity();
  world.add_ai_context("ctx-1", "2024-01-15T08:00:00+00:00");
  console::Capture capture;
  EXPECT_EQ(sync_once(world.manager(std::nullopt)), (SyncCounts{0, 0}));
  EXPECT_EQ(capture.err_lines(),
            (std::vector<std::string>{"⚠️ Activity sync failed (continuing with AI contexts): "
                                      "Not authenticated. Please login first.",
                                      "⚠️ AI context sync failed: Not authenticated. Please "
                                      "login first."}));

  capture.clear();
  world.supabase->lock()->access_token = "at";
  world.backend.set_reply("POST", "/rest/v1/activities", ScriptedReply::text(201, ""));
  world.backend.set_reply("POST", "/rest/v1/ai_contexts", ScriptedReply::text(400, "rejected"));
  EXPECT_EQ(sync_once(world.manager(std::nullopt)), (SyncCounts{1, 0}));
  EXPECT_EQ(capture.err_lines(),
            (std::vector<std::string>{
                "⚠️ AI context sync failed: AI context sync failed: rejected"}));
  SqliteProbe probe(world.dir / "zarno.db");
  EXPECT_EQ(probe.value("SELECT synced_to_cloud FROM ai_contexts"), "0");
}

TEST(SyncCycleTest, BatchLimitsSpreadLargeBacklogsOverCycles) {
  SyncWorld world;
  SqliteProbe probe(world.dir / "zarno.db");
  // One transaction each, so the backlog is written in milliseconds.
  probe.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499) "
      "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds) "
      "SELECT printf('2024-01-14T%02d:%02d:%02d+00:00', i / 3600, i / 60 % 60, i % 60), 'code', "
      "'w' || i, 30 FROM n");
  probe.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 149) "
      "INSERT INTO ai_contexts (id, screenshot_ids, detected_task, category, topics, "
      "period_start, period_end) SELECT 'ctx-' || i, '[1]', 'task', 'Development', '[]', "
      "printf('2024-01-14T10:%02d:%02d+00:00', i / 60, i % 60), "
      "printf('2024-01-14T10:%02d:%02d+00:00', i / 60, i % 60) FROM n");
  console::Capture capture;
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{1000, 100}));
  auto posts = world.portal.requests();
  EXPECT_EQ(posts.at(0).json()["activities"].size(), 1000u);
  EXPECT_EQ(posts.at(1).json()["ai_contexts"].size(), 100u);
  EXPECT_EQ(posts.at(1).json()["ai_contexts"][0]["id"], "ctx-0");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 0"), "50");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 1 AND "
                        "CAST(SUBSTR(id, 5) AS INTEGER) < 100"),
            "100");
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{500, 50}));
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{0, 0}));
}

TEST(SyncCycleTest, LocationFailuresLeaveTheLocationAbsent) {
  struct Case {
    ScriptedReply reply;
    nlohmann::json city;
  } cases[] = {
      {ScriptedReply::text(200, "not json"), nullptr},
      {ScriptedReply::text(200, R"({"city":42,"country":"Peru"})"), nullptr},
      {ScriptedReply::text(500, R"({"city":"Rome","country":"Italy"})"), "Rome"},
  };
  for (const auto& c : cases) {
    SyncWorld world;
    world.backend.set_reply("GET", "/json/", c.reply);
    world.add_activity();
    EXPECT_EQ(sync_once(world.manager()).activities, 1u);
    EXPECT_EQ(world.portal.requests().at(0).json()["activities"][0]["location_city"], c.city);
  }
  SyncWorld world;
  world.add_activity();
  auto manager = world.manager();
  manager.geolocation_service = testing::unused_local_url();
  EXPECT_EQ(sync_once(manager).activities, 1u);
  EXPECT_TRUE(world.portal.requests().at(0).json()["activities"][0]["location_city"].is_null());
}

TEST(SyncCycleTest, EncryptsTitlesUrlsTasksAndTextsWhenAKeyIsHeld) {
  SyncWorld world;
  world.add_activity("Secret plan");
  world.add_activity("", "2024-01-15T08:01:00+00:00");
  world.add_ai_context("ctx-1", "2024-01-15T08:00:00+00:00", "Private task", "");
  auto manager = world.manager();
  manager.encryption_key = std::string(64, 'a');
  console::Capture capture;
  EXPECT_EQ(sync_once(manager), (SyncCounts{2, 1}));
  const auto activities = world.portal.requests().at(0).json()["activities"];
  const std::string sealed = activities[0]["window_title"];
  EXPECT_EQ(sealed.size(), 4 * ((11 + 28 + 2) / 3));
  EXPECT_EQ(base64_decode(sealed)->size(), 11u + 28u);
  EXPECT_EQ(activities[1]["window_title"], "");  // empty titles are not encrypted
  EXPECT_TRUE(activities[0]["url"].is_null());
  const auto context = world.portal.requests().at(1).json()["ai_contexts"][0];
  EXPECT_NE(context["detected_task"], "Private task");
  EXPECT_EQ(base64_decode(context["detected_task"].get<std::string>())->size(), 12u + 28u);
  EXPECT_TRUE(context["extracted_text"].is_null());
  EXPECT_TRUE(capture.err_lines().empty());
}

// A send that failed (or whose process was killed before the answer) goes again byte for byte:
// the sealed fields of the first attempt are kept until the rows are marked synced, so the hosted
// backend's merge key (user, start, application, sealed title) finds the first row and the portal
// sees the same values again. Rows added later and a new key are sealed afresh.
TEST(SyncCycleTest, ARepeatedSendIsByteForByteTheFirst) {
  struct Road {
    const char* name;
    std::optional<std::string> api_key;
    std::string activities, ai_contexts;  // the paths the rows go to
  };
  const Road roads[] = {
      {"portal", "key-1", "/api/desktop/sync", "/api/desktop/sync"},
      {"hosted backend", std::nullopt, "/rest/v1/activities", "/rest/v1/ai_contexts"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    SyncWorld world;
    world.supabase->lock()->access_token = "at";
    testing::ScriptedServer& server = road.api_key ? world.portal : world.backend;
    std::atomic<bool> accept{false};
    auto reply = [&](const testing::RecordedRequest&) {
      return accept ? ScriptedReply::text(201, "[]") : ScriptedReply::text(503, "busy");
    };
    server.reply_with("POST", road.activities, reply);
    if (road.ai_contexts != road.activities) server.reply_with("POST", road.ai_contexts, reply);
    world.add_activity("Secret plan");
    world.add_activity("Other plan", "2024-01-15T08:01:00+00:00");
    world.add_ai_context("ctx-1", "2024-01-15T08:00:00+00:00", "Private task", "seen");
    auto manager = world.manager(road.api_key);
    manager.encryption_key = std::string(64, 'a');
    console::Capture capture;
    auto bodies = [&] {
      std::vector<std::string> found;
      for (const auto& r : server.requests())
        if (r.method == "POST" && (r.path == road.activities || r.path == road.ai_contexts))
          found.push_back(r.body);
      server.clear_requests();
      return found;
    };

    EXPECT_EQ(sync_once(manager), (SyncCounts{0, 0}));
    const std::vector<std::string> first = bodies();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].find("Secret"), std::string::npos);
    // What a payload takes from the moment of sending stays as the first send had it, too.
    ASSERT_TRUE(world.db
                    ->with([](Database& db) {
                      return db.set_setting(settings_keys::kScreenshotsEnabled, "false");
                    })
                    .ok());
    EXPECT_EQ(sync_once(manager), (SyncCounts{0, 0}));
    EXPECT_EQ(bodies(), first) << "a retry repeats the first attempt";
    accept = true;
    EXPECT_EQ(sync_once(manager), (SyncCounts{2, 1}));
    const std::vector<std::string> accepted = bodies();
    ASSERT_GE(accepted.size(), 2u);
    EXPECT_EQ(accepted[0], first[0]);
    EXPECT_EQ(accepted[1], first[1]);
    SqliteProbe probe(world.dir / "zarno.db");
    EXPECT_EQ(probe.value("SELECT COUNT(*) FROM sealed_fields"), "0") << "kept until synced";

    // A new row is sealed afresh; a new key does not reuse what the old one sealed.
    accept = false;
    world.add_activity("Secret plan", "2024-01-15T09:00:00+00:00");
    EXPECT_EQ(sync_once(manager), (SyncCounts{0, 0}));
    const auto sealed_once = nlohmann::json::parse(bodies().at(0));
    manager.encryption_key = std::string(64, 'b');
    EXPECT_EQ(sync_once(manager), (SyncCounts{0, 0}));
    const auto sealed_again = nlohmann::json::parse(bodies().at(0));
    auto title = [&](const nlohmann::json& body) {
      return (road.api_key ? body["activities"] : body)[0]["window_title"].get<std::string>();
    };
    const std::string first_title = title(nlohmann::json::parse(first[0]));
    EXPECT_NE(title(sealed_once), first_title);
    EXPECT_NE(title(sealed_again), title(sealed_once));
  }
}

// A key that cannot seal a field never lets that field out in plain text: the row stays unsynced
// and says so; a row with nothing to seal still goes.
// A session whose portal address was refused sends nothing and says why in every step.
TEST(SyncCycleTest, ARefusedPortalAddressSendsNothing) {
  SyncWorld world;
  world.add_activity();
  auto manager = world.manager();
  for (const char* address : {"", "http://portal.example"}) {
    manager.portal_url = address;
    console::Capture capture;
    EXPECT_EQ(sync_once(manager), (SyncCounts{0, 0}));
    EXPECT_EQ(world.portal.request_count(), 0u);
    ASSERT_FALSE(capture.err_lines().empty());
    EXPECT_NE(capture.err_lines()[0].find("set PORTAL_URL"), std::string::npos)
        << capture.err_lines()[0];
  }
}

TEST(SyncCycleTest, ARowWhoseFieldsCannotBeEncryptedStaysUnsynced) {
  SyncWorld world;
  const int64_t titled = world.add_activity("Plain title");
  const int64_t untitled = world.add_activity(std::nullopt);
  world.add_ai_context("ctx-1", "2024-01-15T08:00:00+00:00", "Plain task");
  auto manager = world.manager();
  manager.encryption_key = "not-hex";
  console::Capture capture;
  EXPECT_EQ(sync_once(manager), (SyncCounts{1, 0}));
  for (const auto& r : world.portal.requests()) {
    EXPECT_EQ(r.body.find("Plain"), std::string::npos) << r.body;
  }
  const auto sent = world.portal.requests().at(0).json()["activities"];
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["synced_from_local_id"], untitled);
  const auto err = capture.err_lines();
  ASSERT_EQ(err.size(), 2u);
  EXPECT_TRUE(err[0].starts_with(
      fmt::format("⚠️ Encryption failed, activity {} stays unsynced: ", titled)))
      << err[0];
  EXPECT_TRUE(err[1].starts_with("⚠️ Encryption failed, AI context ctx-1 stays unsynced: "))
      << err[1];
  EXPECT_EQ(sync_once(manager), (SyncCounts{0, 0})) << "the rows wait for a working key";
}

TEST(SyncCycleTest, APartialFailureMarksNothingAndTheRowsGoAgain) {
  SyncWorld world;
  world.add_activity();
  world.portal.reply_with("POST", "/api/desktop/sync", [](const testing::RecordedRequest& r) {
    if (r.body.starts_with(R"({"activities")"))
      return ScriptedReply::text(207, R"({"errors":["row 1"]})");
    return ScriptedReply::text(200, "{}");
  });
  console::Capture capture;
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{0, 0}));
  EXPECT_EQ(
      capture.err_lines(),
      (std::vector<std::string>{
          R"(⚠️ Portal sync partial failure: ["row 1"])",
          R"(⚠️ Activity sync failed (continuing with AI contexts): Portal sync partial failure: ["row 1"])"}));
  world.portal.clear_requests();
  EXPECT_EQ(sync_once(world.manager()), (SyncCounts{0, 0}));
  EXPECT_EQ(world.portal.requests().at(0).json()["activities"].size(), 1u);
}

// Rows the portal took but whose synced mark the database refused are not sent again: the cycle
// stops with the reason, the next cycles only retry the mark (sending nothing), and once it
// succeeds the cycle goes on with what is left.
TEST(SyncCycleTest, RowsSentButNotMarkedAreMarkedBeforeAnythingIsSentAgain) {
  SyncWorld world;
  for (int i = 0; i < 4; ++i) {
    world.add_activity("w", fmt::format("2024-01-15T08:0{}:00+00:00", i));
  }
  world.add_ai_context("ctx-1", "2024-01-15T08:00:00+00:00");
  SqliteProbe probe(world.dir / "zarno.db");
  probe.exec(
      "CREATE TRIGGER fail_third BEFORE UPDATE ON activities WHEN NEW.id = 3 "
      "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  const std::string stopped =
      "⚠️ Sync stopped: 4 sent activities could not be marked synced (disk trouble); nothing is "
      "sent until they are";
  const SyncManager manager = world.manager();
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    console::Capture capture;
    EXPECT_EQ(sync_once(manager), (SyncCounts{0, 0}));
    EXPECT_EQ(capture.err_lines(), std::vector<std::string>{stopped});
    // One request, in the first cycle only: the activities. No AI contexts, no statistics.
    EXPECT_EQ(world.portal.request_count(), 1u);
    EXPECT_EQ(probe.column("SELECT id FROM activities WHERE synced_to_cloud = 1 ORDER BY id"),
              (std::vector<std::string>{"1", "2"}));
  }
  probe.exec("DROP TRIGGER fail_third");
  console::Capture capture;
  EXPECT_EQ(sync_once(manager), (SyncCounts{0, 1}));
  EXPECT_TRUE(capture.err_lines().empty());
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 1"), "4");
  // Each activity went out once, in the first cycle.
  size_t activities_sent = 0;
  for (const auto& r : world.portal.requests()) {
    const auto sent = r.json();
    if (sent.is_object() && sent.contains("activities") && sent["activities"].is_array())
      activities_sent += sent["activities"].size();
  }
  EXPECT_EQ(activities_sent, 4u);
}

// A read failure is reported and the cycle goes on; a screenshot count that cannot be read is
// not reported as zero screenshots.
TEST(SyncCycleTest, ADatabaseReadFailureIsReportedAndTheCycleGoesOn) {
  struct Case {
    const char* table;
    const char* line_start;
    size_t portal_requests;
  } cases[] = {
      {"activities", "⚠️ Activity sync failed (continuing with AI contexts): ", 1},
      {"screenshot_counts",
       "⚠️ Screenshot stats not sent, reading them failed: no such table: screenshot_counts", 0},
  };
  for (const Case& c : cases) {
    SyncWorld world;
    SqliteProbe probe(world.dir / "zarno.db");
    probe.exec(fmt::format("ALTER TABLE {0} RENAME TO {0}_gone", c.table));
    console::Capture capture;
    EXPECT_EQ(sync_once(world.manager()), (SyncCounts{0, 0}));
    ASSERT_EQ(capture.err_lines().size(), 1u) << c.table;
    EXPECT_TRUE(capture.err_lines()[0].starts_with(c.line_start)) << capture.err_lines()[0];
    EXPECT_EQ(world.portal.request_count(), c.portal_requests) << c.table;
  }
}

// User A recorded rows, logged out, and user B logged in on the same computer: B's cycles send
// B's rows and the unowned ones, and A's rows wait for A.
TEST(SyncCycleTest, EachUserSendsOnlyTheirOwnAndUnownedRows) {
  SyncWorld world;
  Activity a;
  a.timestamp = "2024-01-15T08:00:00+00:00";
  a.app_name = "code";
  const auto insert = [&](const char* title, std::optional<std::string_view> owner) {
    a.window_title = title;
    return world.db->with([&](Database& d) { return d.insert_activity(a, owner); }).value();
  };
  const int64_t of_a = insert("A's work", "user-a");
  const int64_t unowned = insert("from before", std::nullopt);
  const int64_t of_b = insert("B's work", "user-b");
  NewAiContext context;
  context.screenshot_ids = "[1]";
  context.topics = "[]";
  context.period_start = context.period_end = "2024-01-15T08:00:00+00:00";
  for (const auto& [id, owner] : {std::pair{"ctx-a", "user-a"}, std::pair{"ctx-b", "user-b"}}) {
    context.id = id;
    const std::string context_owner = owner;  // clang 14 lambdas cannot capture a binding
    ASSERT_TRUE(
        world.db->with([&](Database& d) { return d.insert_ai_context(context, context_owner); }));
  }

  const auto sent = [&](const std::string& user) {
    SyncManager m = world.manager();
    m.user_id = user;
    world.portal.clear_requests();
    const SyncCounts counts = sync_once(m);
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (const auto& r : world.portal.requests()) {
      const auto body = r.json();
      for (const auto& item : body.value("activities", nlohmann::json::array()))
        out.emplace_back(item["user_id"], item["synced_from_local_id"]);
      for (const auto& item : body.value("ai_contexts", nlohmann::json::array()))
        out.emplace_back(item["user_id"], item["id"]);
    }
    return std::pair{counts, out};
  };
  console::Capture capture;
  using Sent = std::vector<std::pair<std::string, nlohmann::json>>;
  EXPECT_EQ(sent("user-b"),
            std::pair(SyncCounts{2, 1},
                      Sent{{"user-b", unowned}, {"user-b", of_b}, {"user-b", "ctx-b"}}));
  EXPECT_EQ(sent("user-b"), std::pair(SyncCounts{0, 0}, Sent{}));
  EXPECT_EQ(sent("user-a"),
            std::pair(SyncCounts{1, 1}, Sent{{"user-a", of_a}, {"user-a", "ctx-a"}}));
}

// A location service that takes the connection and never answers: the cycle waits at most the
// look-up's own limit, once per session, and holds no lock of the hosted-backend client meanwhile,
// so a login or a remote delete through that client goes through at once.
TEST(SyncCycleTest, ALocationServiceThatNeverAnswersHoldsNothing) {
  SyncWorld world;
  ScriptedReply never = ScriptedReply::json(200, {{"city", "Oslo"}});
  never.delay = std::chrono::hours(1);
  world.backend.set_reply("GET", "/json/", never);
  world.backend.set_reply("DELETE", "/rest/v1/activities", ScriptedReply::text(204, ""));
  world.backend.set_reply("POST", "/auth/v1/token", ScriptedReply::text(400, "bad password"));
  world.supabase->lock()->access_token = "at";
  world.add_activity();
  const auto manager = std::make_shared<SyncManager>(world.manager());
  ASSERT_EQ(manager->location_limit, std::chrono::seconds(3));

  console::Capture capture;
  std::atomic<bool> cycle_done = false;
  SyncCounts counts;
  const auto started = std::chrono::steady_clock::now();
  std::thread cycle([&] {
    counts = sync_once(*manager);
    cycle_done = true;
  });
  ASSERT_TRUE(world.backend.wait_for_requests(1, std::chrono::seconds(10)));

  const auto client_started = std::chrono::steady_clock::now();
  EXPECT_TRUE(
      world.supabase->lock()->delete_remote_rows("activities", "synced_from_local_id=eq.1"));
  EXPECT_EQ(world.supabase->lock()->sign_in_with_password("a@b.c", "pw").error(),
            "Login failed: bad password");
  const auto client_took = std::chrono::steady_clock::now() - client_started;
  EXPECT_FALSE(cycle_done) << "the look-up ended before the client was tried";
  cycle.join();
  const auto cycle_took = std::chrono::steady_clock::now() - started;
  std::cout << "client calls during the look-up: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(client_took).count()
            << " ms; cycle: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(cycle_took).count() << " ms\n";
  EXPECT_LT(client_took, std::chrono::seconds(1));
  EXPECT_LT(cycle_took, std::chrono::seconds(6));
  EXPECT_EQ(counts.activities, 1u);
  EXPECT_TRUE(world.portal.requests().at(0).json()["activities"][0]["location_city"].is_null());

  // The same session does not ask again within the hour.
  world.add_activity("Later", "2024-01-15T08:05:00+00:00");
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(sync_once(*manager).activities, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(1));
  EXPECT_EQ(requests_to(world.backend, "/json/").size(), 1u);
}

}  // namespace
}  // namespace zarno
