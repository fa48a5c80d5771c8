#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "encryption/credentials.h"
#include "fixtures/parked_tasks.h"
#include "fixtures/portal_command_world.h"
#include "screenshot/screenshot_capture.h"
#include "supabase/supabase_client.h"
#include "sync/sync_manager.h"
#include "util/console.h"

namespace zarno {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::ScriptedReply;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

Config config_in(const std::string& environment, bool auth_required = true) {
  Config config = default_config();
  config.app.environment = environment;
  config.features.auth.required = auth_required;
  return config;
}

class AccountCommands : public ::testing::Test, protected testing::PortalCommandWorld {
 protected:
  explicit AccountCommands(Config config = default_config())
      : PortalCommandWorld(std::move(config)) {}

  void SetUp() override { commands::register_account_commands(harness.registry, cs.services); }
  // Background sync tasks end at their next tick once no login is stored.
  void TearDown() override {
    (void)delete_credentials();
    std::filesystem::remove_all(home.credentials());
    EXPECT_TRUE(testing::wake_until_background_threads_end(*cs.clock, cs.threads_before));
  }

  // A folder where the credentials file belongs: reading, writing and removing it fail.
  void break_credentials_file() {
    (void)delete_credentials();
    std::filesystem::create_directories(home.credentials() / "inside");
  }
  std::shared_ptr<SyncManager> slot() { return cs.state.sync_manager->get(); }
  void fill_slot() {
    cs.state.sync_manager->set(std::make_shared<SyncManager>(
        create_sync_manager(cs.state.db, cs.state.supabase_client, "user-1", std::nullopt)));
  }
};

TEST_F(AccountCommands, LoggedInMeansAStoredApiKeyOrAccessToken) {
  struct Case {
    const char* file;  // nullptr: no file
    bool logged_in;
  };
  const Case cases[] = {
      {nullptr, false},
      {R"({"api_key":""})", true},
      {R"({"api_key":null,"access_token":"t"})", true},
      {R"({"api_key":null,"access_token":null,"user_email":"a@b.c"})", false},
      {"{not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    (void)delete_credentials();
    if (c.file) home.write(".zarno_credentials.json", c.file);
    EXPECT_EQ(harness.call("is_logged_in").value, c.logged_in);
  }
}

TEST_F(AccountCommands, UserInfoAnswersTheStoredAddressOrNotLoggedIn) {
  EXPECT_EQ(harness.call("get_user_info").error(), "Not logged in");
  home.write(".zarno_credentials.json", "{not json");
  EXPECT_EQ(harness.call("get_user_info").error(), "Not logged in");
  store_api_key();
  EXPECT_EQ(harness.call("get_user_info").value, "a@b.c");
}

// "Remember me" unticked: the file goes, so the next start asks for a login, but this run keeps
// the login in memory: the account, the API key for the AI loop and sync, and refreshed tokens.
TEST_F(AccountCommands, ClearCredentialsKeepsTheLoginForThisRunOnly) {
  store_api_key();
  fill_slot();
  cs.state.current_access_token->set("tok");
  EXPECT_EQ(harness.call("clear_credentials").value, "Credentials cleared");
  EXPECT_FALSE(std::filesystem::exists(home.credentials()));
  EXPECT_EQ(console.out_lines(),
            std::vector<std::string>{"🗑️ Credentials cleared (user unchecked Remember me)"});
  EXPECT_NE(slot(), nullptr) << "the session in memory stays";
  EXPECT_EQ(cs.state.current_access_token->get(), "tok");
  EXPECT_EQ(harness.call("is_logged_in").value, true);
  EXPECT_EQ(harness.call("get_user_info").value, "a@b.c");
  EXPECT_TRUE(has_credentials());
  ASSERT_TRUE(save_session("old-access", "old-refresh", get_user_id().value(), "a@b.c").ok());
  ASSERT_TRUE(update_tokens("new-access", "new-refresh", "old-refresh").ok());
  EXPECT_FALSE(update_tokens("late-access", "late-refresh", "old-refresh").ok())
      << "a token already spent refreshes nothing";
  EXPECT_EQ(get_access_token().value(), "new-access");
  EXPECT_FALSE(std::filesystem::exists(home.credentials())) << "refreshed tokens stay off the disk";
  EXPECT_EQ(harness.call("clear_credentials").value, "Credentials cleared") << "no file";
  EXPECT_EQ(harness.call("is_logged_in").value, true);

  // Logging out ends it; so does a new login, which is stored again.
  EXPECT_EQ(harness.call("logout_from_supabase").value, "Logged out successfully");
  EXPECT_EQ(harness.call("is_logged_in").value, false);
  store_api_key();
  ASSERT_TRUE(keep_credentials_in_memory().ok());
  ASSERT_TRUE(save_credentials("k2", "u2", "second@b.c", std::nullopt, std::nullopt).ok());
  EXPECT_TRUE(std::filesystem::exists(home.credentials()));
  EXPECT_EQ(get_user_email().value(), "second@b.c");
  ASSERT_TRUE(delete_credentials().ok());
  EXPECT_FALSE(has_credentials());

  break_credentials_file();
  EXPECT_TRUE(
      harness.call("clear_credentials").error().starts_with("Failed to clear credentials: "));
  EXPECT_FALSE(has_credentials());
}

TEST_F(AccountCommands, LogoutClearsTheFlagsTheFileTheTokenAndTheSlot) {
  store_api_key();
  fill_slot();
  cs.state.current_access_token->set("tok");
  cs.state.session_user_id->set("user-1");
  cs.state.supabase_client->with([](SupabaseClient& c) { c.access_token = "client-tok"; });
  for (auto* flag :
       {&cs.state.is_tracking, &cs.state.screenshot_loop_running, &cs.state.ai_processing_enabled})
    (*flag)->set(true);
  cs.state.screen_capture->with([](ScreenshotCapture& c) { c.enabled = true; });

  EXPECT_EQ(harness.call("logout_from_supabase").value, "Logged out successfully");
  EXPECT_FALSE(cs.state.is_tracking->get());
  EXPECT_FALSE(cs.state.screenshot_loop_running->get());
  EXPECT_FALSE(cs.state.ai_processing_enabled->get());
  EXPECT_FALSE(std::filesystem::exists(home.credentials()));
  EXPECT_EQ(cs.state.current_access_token->get(), std::nullopt);
  EXPECT_EQ(cs.state.session_user_id->get(), std::nullopt) << "later rows are unowned";
  EXPECT_EQ(slot(), nullptr);
  EXPECT_EQ(console.out_lines(),
            std::vector<std::string>{"🔒 Logged out - all tracking/screenshots/AI stopped"});
  EXPECT_TRUE(cs.state.screen_capture->with([](ScreenshotCapture& c) { return c.enabled; }))
      << "the capture switch is left as it was";
  EXPECT_EQ(cs.state.supabase_client->with([](SupabaseClient& c) { return c.access_token; }),
            std::nullopt);
  EXPECT_EQ(harness.call("logout_from_supabase").value, "Logged out successfully") << "no file";
}

TEST_F(AccountCommands, AFailedLogoutStillStopsTheTasksButKeepsTheSession) {
  fill_slot();
  cs.state.current_access_token->set("tok");
  cs.state.is_tracking->set(true);
  break_credentials_file();
  EXPECT_TRUE(
      harness.call("logout_from_supabase").error().starts_with("Failed to clear credentials: "));
  EXPECT_FALSE(cs.state.is_tracking->get());
  EXPECT_EQ(cs.state.current_access_token->get(), "tok");
  EXPECT_NE(slot(), nullptr);
}

TEST_F(AccountCommands, LoginStoresThePortalLoginSharesTheBackendTokenAndFillsTheSlot) {
  server.reply("POST", "/api/desktop/auth",
               ScriptedReply::json(200, {{"api_key", "key-1"},
                                         {"user",
                                          {{"id", "user-1"},
                                           {"email", "Real@Example.com"},
                                           {"organization_id", "org-1"},
                                           {"organization_name", "Org"}}}}));
  server.reply(
      "POST", "/auth/v1/token",
      ScriptedReply::json(200, {{"access_token", "backend-token"},
                                {"refresh_token", "backend-refresh"},
                                {"user", {{"id", "user-1"}, {"email", "real@example.com"}}}}));
  server.reply("GET", "/api/encryption-keys",
               ScriptedReply::json(200, {{"encryption_key", kKey}, {"device_id", "d"}}));

  auto a = harness.call("login_to_supabase", {{"email", "typed@example.com"}, {"password", "pw"}});
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(a.value, "Logged in as Real@Example.com");

  auto stored = load_credentials();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->api_key, "key-1");
  EXPECT_EQ(stored->access_token, std::nullopt);
  EXPECT_EQ(stored->refresh_token, std::nullopt);
  EXPECT_EQ(cs.state.current_access_token->get(), "backend-token");
  ASSERT_NE(slot(), nullptr);
  EXPECT_EQ(slot()->user_id, "user-1");
  EXPECT_EQ(slot()->api_key, "key-1");
  EXPECT_EQ(slot()->encryption_key, kKey);
  EXPECT_EQ(cs.state.generations.sync->current(), 1u) << "one background sync task";

  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/api/desktop/auth");
  EXPECT_EQ(requests[0].json(), (json{{"email", "typed@example.com"}, {"password", "pw"}}));
  EXPECT_EQ(requests[1].target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(requests[1].header("apikey"), "anon-key");
  EXPECT_EQ(requests[2].path, "/api/encryption-keys");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer backend-token");
}

// User A logs out and user B logs in while the hosted backend refuses B: nothing that reaches the
// backend afterwards carries A's token.
TEST_F(AccountCommands, TheNextUserNeverInheritsTheBackendToken) {
  server.reply(
      "POST", "/api/desktop/auth",
      ScriptedReply::json(
          200, {{"api_key", "key-b"}, {"user", {{"id", "user-b"}, {"email", "b@example.com"}}}}));
  server.reply("POST", "/auth/v1/token", ScriptedReply::text(400, "no such user"));
  store_api_key();
  cs.state.supabase_client->with([](SupabaseClient& c) { c.access_token = "token-of-a"; });
  ASSERT_EQ(harness.call("logout_from_supabase").value, "Logged out successfully");
  ASSERT_TRUE(
      harness.call("login_to_supabase", {{"email", "b@example.com"}, {"password", "pw"}}).ok);

  EXPECT_EQ(cs.state.supabase_client
                ->with([](SupabaseClient& c) {
                  return c.delete_remote_rows("activities", "synced_from_local_id=eq.1");
                })
                .error(),
            "Not authenticated. Please login first.");
  // The same after a login whose backend sign-in fails while a token is still in memory.
  cs.state.supabase_client->with([](SupabaseClient& c) { c.access_token = "token-of-a"; });
  ASSERT_TRUE(
      harness.call("login_to_supabase", {{"email", "b@example.com"}, {"password", "pw"}}).ok);
  EXPECT_EQ(cs.state.supabase_client->with([](SupabaseClient& c) { return c.access_token; }),
            std::nullopt);
  for (const auto& r : server.requests()) {
    EXPECT_NE(r.header("Authorization"), "Bearer token-of-a") << r.target;
  }
}

TEST_F(AccountCommands, AFailedPortalLoginChangesNothing) {
  server.reply("POST", "/api/desktop/auth", ScriptedReply::text(401, "bad password"));
  EXPECT_EQ(harness.call("login_to_supabase", {{"email", "a@b.c"}, {"password", "x"}}).error(),
            "Login failed (401 Unauthorized): bad password");
  EXPECT_FALSE(std::filesystem::exists(home.credentials()));
  EXPECT_EQ(slot(), nullptr);
  EXPECT_EQ(harness.call("login_to_supabase", {{"email", "a@b.c"}}).error(),
            "command login_to_supabase missing required key password");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(AccountCommands, ALoginReplyNestedDeepIsReadAndCommandsKeepAnswering) {
  const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');  // 300 KB
  // The members the login reads are intact beside a member nested 150,000 levels deep.
  server.set_reply("POST", "/api/desktop/auth",
                   ScriptedReply::text(200,
                                       R"({"api_key":"key-1","user":{"id":"user-1",)"
                                       R"("email":"a@b.c","deep":)" +
                                           deep + "}}",
                                       "application/json"));
  EXPECT_EQ(harness.call("login_to_supabase", {{"email", "a@b.c"}, {"password", "x"}}).value,
            "Logged in as a@b.c");
  EXPECT_EQ(load_credentials()->user_id, "user-1");
  // A `user` that is itself that deep holds no id.
  (void)delete_credentials();
  server.set_reply(
      "POST", "/api/desktop/auth",
      ScriptedReply::text(200, R"({"api_key":"key-1","user":)" + deep + "}", "application/json"));
  EXPECT_EQ(harness.call("login_to_supabase", {{"email", "a@b.c"}, {"password", "x"}}).error(),
            "No user ID in response");
  EXPECT_FALSE(std::filesystem::exists(home.credentials()));
  EXPECT_EQ(harness.call("is_logged_in").value, false);
}

class DemoAccountCommands : public AccountCommands {
 protected:
  DemoAccountCommands() : AccountCommands(config_in("demo", false)) {}
};

TEST_F(DemoAccountCommands, DemoNeedsNoLoginButHasNoUser) {
  EXPECT_EQ(harness.call("is_logged_in").value, true);
  EXPECT_EQ(harness.call("get_user_info").error(), "Not logged in");
  EXPECT_EQ(harness.call("login_to_supabase", {{"email", "x"}, {"password", ""}}).value,
            "Demo mode: No authentication required");
  EXPECT_FALSE(std::filesystem::exists(home.credentials()));
  EXPECT_EQ(slot(), nullptr);
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(cs.state.generations.sync->current(), 0u);
}

TEST(AccountCommandsDemoTest, OnlyTheExactWordIsDemoMode) {
  testing::TempHome home;
  for (const char* environment : {"Demo", "demo ", " demo", "production"}) {
    testing::CommandState cs(config_in(environment));
    testing::CommandHarness harness{cs.state};
    commands::register_account_commands(harness.registry, cs.services);
    EXPECT_EQ(harness.call("is_logged_in").value, false) << environment;
  }
}

}  // namespace
}  // namespace zarno
