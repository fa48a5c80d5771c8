// Every road to the portal, the hosted backend and the geolocation service, with the addresses
// written with and without trailing "/": the requests reach the same paths, never "//...".
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/client_errors.h"
#include "api/portal_client.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "encryption/credentials.h"
#include "encryption/encryption_key.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"
#include "fixtures/parked_tasks.h"
#include "session/device_key.h"
#include "sync/backend_upserts.h"
#include "sync/location_lookup.h"
#include "sync/portal_sync.h"
#include "sync/sync_cycle.h"
#include "sync/sync_world.h"

namespace zarno {
namespace {

using nlohmann::json;
using testing::ScriptedReply;
using testing::ScriptedServer;

const std::string kRoadsKey(64, 'a');

void script_roads_portal(ScriptedServer& portal) {
  portal.set_reply("POST", "/api/desktop/auth",
                   ScriptedReply::json(200, {{"api_key", "key-1"},
                                             {"user", {{"id", "user-1"}, {"email", "a@b.c"}}}}));
  portal.set_reply("GET", "/api/encryption-keys",
                   ScriptedReply::json(200, {{"encryption_key", kRoadsKey}, {"device_id", "d"}}));
  portal.set_reply("GET", "/api/desktop/settings",
                   ScriptedReply::json(200, {{"screenshots_enabled", false}}));
  portal.set_reply("POST", "/api/auth/refresh-token",
                   ScriptedReply::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}}));
  portal.set_reply("POST", "/api/ai/analyze-screenshot",
                   ScriptedReply::json(200, {{"success", true},
                                             {"analysis",
                                              {{"detected_task", "t"},
                                               {"extracted_text", ""},
                                               {"topics", json::array()},
                                               {"category", "c"},
                                               {"sentiment", "s"},
                                               {"confidence", 0.5}}}}));
}

void script_roads_backend(ScriptedServer& backend) {
  backend.set_reply("POST", "/auth/v1/token",
                    ScriptedReply::json(200, {{"access_token", "tok"},
                                              {"refresh_token", "rt"},
                                              {"user", {{"id", "user-1"}, {"email", "a@b.c"}}}}));
  backend.set_reply("GET", "/rest/v1/users", ScriptedReply::json(200, json::array()));
  backend.set_fallback(ScriptedReply::text(201, "[]"));
}

std::set<std::string> paths_reached(const ScriptedServer& server) {
  std::set<std::string> seen;
  for (const auto& r : server.requests()) {
    EXPECT_FALSE(r.target.starts_with("//")) << r.method << " " << r.target;
    seen.insert(r.method + " " + r.path);
  }
  return seen;
}

TEST(ServiceAddresses, EveryRoadJoinsOneSlashWhateverTheAddressEndsIn) {
  for (const std::string suffix : {"", "/", "//"}) {
    SCOPED_TRACE("addresses ending in \"" + suffix + "\"");
    testing::SyncWorld world;
    script_roads_portal(world.portal);
    script_roads_backend(world.backend);
    const std::string portal = world.portal.url() + suffix;
    const std::string backend = world.backend.url() + suffix;
    testing::ScopedEnv portal_env("PORTAL_URL", portal.c_str());

    // Login (portal, hosted-backend sign-in, key fetch) and the organisation's settings, through
    // the commands.
    {
      testing::CommandState cs(default_config(), backend);
      cs.clock->set_auto_advance(false);
      testing::CommandHarness harness{cs.state};
      commands::register_account_commands(harness.registry, cs.services);
      commands::register_cloud_settings_commands(harness.registry, cs.services);
      auto login = harness.call("login_to_supabase", {{"email", "a@b.c"}, {"password", "pw"}});
      EXPECT_TRUE(login.ok) << login.error();
      auto settings = harness.call("fetch_cloud_settings");
      EXPECT_TRUE(settings.ok) << settings.error();
      (void)delete_credentials();
      EXPECT_TRUE(testing::wake_until_background_threads_end(*cs.clock, cs.threads_before));
    }
    (void)save_credentials("key-1", "user-1", "a@b.c", std::string("org-1"), std::nullopt);
    std::error_code ignored;
    std::filesystem::remove(key_cache_path().value(), ignored);
    EXPECT_TRUE(session::device_key(FakeSystemInfo(), "tok", "user-1").ok());

    // The portal's analysis, token refresh and client error report.
    PortalClient client = PortalClient::with_api_key(portal, "key-1");
    EXPECT_TRUE(analyze_screenshots(client, {{"webp", "Editor", "code"}}).ok());
    PortalClient by_token = PortalClient::create(portal, "a1", "r1");
    EXPECT_TRUE(refresh_portal_token(by_token).ok());
    send_client_error_report(portal, "a@b.c", "Org", "boom", "/x", "user-1");

    // Sync through the portal and through the hosted backend, with the location look-up.
    world.supabase->with([&](SupabaseClient& c) {
      c.url = backend;
      c.access_token = "tok";
    });
    SyncManager by_portal = world.manager();
    by_portal.portal_url = portal;
    world.add_activity();
    EXPECT_TRUE(sync_activities(by_portal).ok());
    EXPECT_TRUE(send_screenshot_stats(by_portal, "key-1", "2024-01-15", ScreenshotStats{}).ok());
    SyncManager by_backend = world.manager(std::nullopt);
    by_backend.geolocation_service = backend;
    world.add_activity();
    EXPECT_TRUE(sync_activities(by_backend).ok());
    AIContextPayload context;
    context.id = "c-1";
    EXPECT_TRUE(upsert_ai_contexts(world.supabase, std::span(&context, 1)).ok());
    EXPECT_FALSE(lookup_location(backend, std::chrono::seconds(5)).empty());

    // The hosted backend's remaining requests.
    world.supabase->with([](SupabaseClient& c) {
      EXPECT_TRUE(c.refresh_backend_token("rt").ok());
      EXPECT_FALSE(c.get_user_profile("user-1").ok());  // no such user: asked, not found
      EXPECT_TRUE(c.delete_remote_rows("activities", "synced_from_local_id=eq.1").ok());
    });

    EXPECT_EQ(paths_reached(world.portal), (std::set<std::string>{
                                               "POST /api/desktop/auth",
                                               "GET /api/encryption-keys",
                                               "GET /api/desktop/settings",
                                               "POST /api/ai/analyze-screenshot",
                                               "POST /api/auth/refresh-token",
                                               "POST /api/client-errors",
                                               "POST /api/desktop/sync",
                                           }));
    EXPECT_EQ(paths_reached(world.backend), (std::set<std::string>{
                                                "POST /auth/v1/token",
                                                "GET /rest/v1/users",
                                                "DELETE /rest/v1/activities",
                                                "POST /rest/v1/activities",
                                                "POST /rest/v1/ai_contexts",
                                                "GET /json/",
                                            }));
  }
}

TEST(ServiceAddresses, JoinKeepsTheBasePathAndTheQuery) {
  const struct {
    const char* base;
    const char* path;
    const char* joined;
  } cases[] = {
      {"https://p.example", "/api/desktop/auth", "https://p.example/api/desktop/auth"},
      {"https://p.example///", "/api/desktop/auth", "https://p.example/api/desktop/auth"},
      {"https://p.example/portal/", "/api/x?y=1", "https://p.example/portal/api/x?y=1"},
      {"http://127.0.0.1:8080/", "/json/", "http://127.0.0.1:8080/json/"},
      {"", "/json/", "/json/"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::join_address(c.base, c.path), c.joined) << c.base;
}

}  // namespace
}  // namespace zarno
