#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "fixtures/portal_command_world.h"
#include "supabase/supabase_client.h"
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
    manager.geolocation_url = server.url() + "/json/";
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

TEST_F(SyncCommands, AFailingCycleStillAnswersUpToDate) {
  log_in();
  add_ai_contexts(1);
  server.set_reply("POST", kSync, ScriptedReply::text(503, "down"));
  EXPECT_EQ(harness.call("force_sync").value, "Everything up to date");
  EXPECT_FALSE(console.err_lines().empty()) << "the cycle logs its failed stage";
}

TEST_F(SyncCommands, TheSlotIsHeldForTheWholeCycle) {
  log_in();
  add_ai_contexts(1);
  server.set_reply("POST", kSync, [] {
    ScriptedReply slow = ScriptedReply::json(200, {{"success", true}});
    slow.delay = 300ms;
    return slow;
  }());
  auto sink = std::make_shared<testing::RecordingReply>();
  shell::InvokeRequest request;
  request.command = "force_sync";
  request.body = json::object();
  request.reply = shell::Reply(sink);
  ASSERT_TRUE(harness.dispatch(std::move(request)));
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  // While the portal is slow, the slot cannot be taken.
  const auto before = std::chrono::steady_clock::now();
  cs.state.sync_manager->with([](auto&) {});
  EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
  auto answer = sink->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, "Synced 0 activities, 1 AI contexts");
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
