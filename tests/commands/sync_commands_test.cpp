#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "fixtures/portal_command_world.h"
#include "supabase/supabase_client.h"
#include "sync/sync_cycle.h"
#include "sync/sync_manager.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScriptedReply;
using Lines = std::vector<std::string>;

constexpr const char* kSync = "/api/desktop/sync";

Config config_with_sync(bool enabled) {
  Config config = default_config();
  config.features.sync.enabled = enabled;
  return config;
}

class SyncCommands : public ::testing::Test, protected testing::PortalCommandWorld {
 protected:
  explicit SyncCommands(bool sync_enabled = true)
      : PortalCommandWorld(config_with_sync(sync_enabled)) {}

  void SetUp() override {
    commands::register_sync_commands(harness.registry);
    server.reply("POST", kSync, ScriptedReply::json(200, {{"success", true}}));
  }

  // A session in memory that syncs through the portal of the test server.
  void log_in() {
    SyncManager manager =
        create_sync_manager(cs.state.db, cs.state.supabase_client, "user-1", "org-1");
    manager.portal_url = server.url();
    manager.api_key = "key-1";
    manager.geolocation_service = server.url();
    manager.clock = cs.clock;
    cs.state.sync_manager->set(std::make_shared<SyncManager>(std::move(manager)));
  }
  void add_ai_contexts(int n) {
    auto db = cs.state.db->lock();
    for (int i = 0; i < n; ++i) {
      NewAiContext context;
      context.id = fmt::format("ctx-{}", i);
      context.screenshot_ids = "[1]";
      context.topics = "[]";
      context.period_start = "2024-01-15T08:00:00Z";
      context.period_end = "2024-01-15T08:05:00Z";
      ASSERT_TRUE(db->insert_ai_context(context).ok());
    }
  }
  std::vector<json> sync_bodies() {
    std::vector<json> bodies;
    for (const auto& r : requests_to(kSync)) bodies.push_back(r.json());
    return bodies;
  }
};

TEST_F(SyncCommands, NobodyLoggedInIsRefusedQuietly) {
  EXPECT_EQ(harness.call("force_sync").error(), "Not logged in");
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SyncCommands, NothingPendingIsEverythingUpToDate) {
  log_in();
  EXPECT_EQ(harness.call("force_sync").value, "Everything up to date");
  EXPECT_EQ(console.out_lines().back(), "🎉 Force sync complete: 0 activities, 0 AI contexts");
  EXPECT_TRUE(console.err_lines().empty());
}

TEST_F(SyncCommands, EitherCountMakesASyncedAnswer) {
  log_in();
  add_ai_contexts(2);
  EXPECT_EQ(harness.call("force_sync").value, "Synced 0 activities, 2 AI contexts");
  const auto out = console.out_lines();
  EXPECT_EQ(out.back(), "🎉 Force sync complete: 0 activities, 2 AI contexts");
  const auto bodies = sync_bodies();
  ASSERT_FALSE(bodies.empty());
  EXPECT_EQ(bodies[0]["ai_contexts"].size(), 2u);
  EXPECT_EQ(cs.probe().value("SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 1"), "2");
}

TEST_F(SyncCommands, AFailedStageRejectsWithItsFirstError) {
  log_in();
  add_ai_contexts(1);
  server.set_reply("POST", kSync, ScriptedReply::text(503, "down"));
  EXPECT_EQ(harness.call("force_sync").error(),
            "Sync failed: Portal sync failed (503 Service Unavailable): down");
  // The console says what the answer says: a failed sync is not "complete".
  EXPECT_EQ(console.err_lines().back(),
            "❌ Force sync failed: Portal sync failed (503 Service Unavailable): down");
  for (const auto& line : console.out_lines()) EXPECT_FALSE(line.starts_with("🎉")) << line;
  EXPECT_EQ(cs.probe().value("SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 0"), "1");
}

// With nothing pending the statistics report is the cycle's only request: when it cannot be made
// or gets no good answer, nothing was sent and the command says why.
TEST_F(SyncCommands, AFailedOnlyRequestIsNotEverythingUpToDate) {
  struct Case {
    const char* name;
    bool portal_address;  // false: none set
    std::optional<ScriptedReply> reply;
    std::string error_start;
  };
  ScriptedReply late = ScriptedReply::json(200, {{"success", true}});
  late.delay = 3s;
  const Case cases[] = {
      {"refused", true, ScriptedReply::text(500, "db down"),
       "Sync failed: Screenshot stats sync failed (500 Internal Server Error): db down"},
      {"timed out", true, late, "Sync failed: Screenshot stats sync failed: error"},
      {"no portal address", false, std::nullopt, "Sync failed: Screenshot stats sync failed: "},
  };
  log_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cs.state.sync_manager->with([&](std::shared_ptr<SyncManager>& m) {
      m->portal_url = c.portal_address ? server.url() : std::string();
      m->http_options.total_timeout = 1s;
    });
    if (c.reply) server.set_reply("POST", kSync, *c.reply);
    const auto answer = harness.call("force_sync");
    ASSERT_FALSE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << answer.error();
  }
}

// A portal that takes the connection and never answers: the background cycle under way is not
// queued behind, force_sync's own cycle ends after its first unanswered request, and a logout
// meanwhile answers at once.
TEST_F(SyncCommands, ASilentPortalHoldsNeitherForceSyncNorLogout) {
  constexpr auto kLimit = 1500ms;
  commands::register_account_commands(harness.registry, cs.services);
  store_api_key();
  log_in();
  cs.state.sync_manager->with(
      [&](std::shared_ptr<SyncManager>& m) { m->http_options.total_timeout = kLimit; });
  const std::shared_ptr<SyncManager> manager = cs.state.sync_manager->get();
  add_ai_contexts(2);
  {
    auto db = cs.state.db->lock();
    Activity a;
    a.timestamp = "2024-01-15T08:00:00Z";
    a.app_name = "editor";
    ASSERT_TRUE(db->insert_activity(a).ok());
  }
  ScriptedReply silent = ScriptedReply::json(200, {{"success", true}});
  silent.delay = std::chrono::hours(1);
  server.set_reply("POST", kSync, silent);
  auto timed = [&](const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    testing::Answer answer = harness.call(name);
    return std::pair{answer, std::chrono::steady_clock::now() - start};
  };

  std::thread background([manager] { (void)sync_once(*manager); });
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  const auto [skipped, skip_time] = timed("force_sync");
  background.join();
  EXPECT_EQ(skipped.value, "Sync already in progress");
  EXPECT_LT(skip_time, 1s);
  EXPECT_EQ(requests_to(kSync).size(), 1u) << "the background cycle stops at its silent request";

  server.clear_requests();
  auto sink = std::make_shared<testing::RecordingReply>();
  platform::InvokeRequest request;
  request.command = "force_sync";
  request.body = json::object();
  request.reply = platform::Reply(sink);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness.dispatch(std::move(request)));
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  const auto [logout, logout_time] = timed("logout_from_supabase");
  EXPECT_EQ(logout.value, "Logged out successfully");
  EXPECT_LT(logout_time, 1s);

  auto answer = sink->wait(kLimit + 10s);
  const auto sync_time = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->error().starts_with("Sync failed: error sending request")) << answer->error();
  EXPECT_LT(sync_time, kLimit + 3s);
  EXPECT_EQ(requests_to(kSync).size(), 1u);
  EXPECT_EQ(cs.probe().value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0"), "1");
}

class SyncDisabledCommands : public SyncCommands {
 protected:
  SyncDisabledCommands() : SyncCommands(false) {}
};

TEST_F(SyncDisabledCommands, DisabledInConfigEvenWhenLoggedIn) {
  log_in();
  EXPECT_EQ(harness.call("force_sync").error(), "Sync is disabled in config (demo mode)");
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace zarno
