#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "encryption/credentials.h"
#include "encryption/encryption_key.h"
#include "fixtures/parked_tasks.h"
#include "session/device_key.h"
#include "fixtures/portal_command_world.h"
#include "supabase/supabase_client.h"
#include "sync/sync_manager.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RecordedRequest;
using testing::ScopedEnv;
using testing::ScriptedReply;
using Lines = std::vector<std::string>;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kToken = "/auth/v1/token";
constexpr const char* kUsers = "/rest/v1/users";
constexpr const char* kKeys = "/api/encryption-keys";

json tokens(const std::string& access, const std::string& refresh) {
  return {{"access_token", access},
          {"refresh_token", refresh},
          {"user", {{"id", "user-1"}, {"email", "new@example.com"}}}};
}

class SessionCommands : public ::testing::Test, protected testing::PortalCommandWorld {
 protected:
  explicit SessionCommands(Config config = default_config())
      : PortalCommandWorld(std::move(config)) {}

  void SetUp() override {
    commands::register_session_commands(harness.registry, cs.services);
    server.reply("GET", kKeys,
                 ScriptedReply::json(200, {{"encryption_key", kKey}, {"device_id", "d"}}));
  }
  void TearDown() override {
    std::filesystem::remove_all(home.credentials());
    EXPECT_TRUE(testing::wake_until_background_threads_end(*cs.clock, cs.threads_before));
  }

  void write_file(const StoredCredentials& c) {
    home.write(".zarno_credentials.json", render_credentials(c));
  }
  StoredCredentials api_key_login() {
    return {"key-1", std::nullopt, std::nullopt, "user-1", "a@b.c", "org-1", "Org"};
  }
  StoredCredentials token_login() {
    return {std::nullopt, "stored-access", "stored-refresh", "user-1",
            "a@b.c",      std::nullopt,    std::nullopt};
  }
  // A file with these fields alone.
  StoredCredentials only(std::optional<std::string> access_token,
                         std::optional<std::string> refresh_token,
                         std::optional<std::string> user_id) {
    StoredCredentials c;
    c.access_token = std::move(access_token);
    c.refresh_token = std::move(refresh_token);
    c.user_id = std::move(user_id);
    return c;
  }
  std::shared_ptr<SyncManager> slot() { return cs.state.sync_manager->get(); }
  std::optional<std::string> client_token() {
    return cs.state.supabase_client->with([](SupabaseClient& c) { return c.access_token; });
  }
  uint64_t sync_tasks_started() { return cs.state.generations.sync->current(); }
  // Whether standard error got this line (the started sync task may print its own beside it).
  bool said(const std::string& line) {
    const Lines err = console.err_lines();
    return std::find(err.begin(), err.end(), line) != err.end();
  }
};

TEST_F(SessionCommands, RestoreNeedsAStoredUserIdEvenWithASessionInMemory) {
  cs.state.sync_manager->set(std::make_shared<SyncManager>(
      create_sync_manager(cs.state.db, cs.state.supabase_client, "user-1", std::nullopt)));
  EXPECT_TRUE(harness.call("restore_session").error().starts_with("No stored session: "));
  StoredCredentials no_user = api_key_login();
  no_user.user_id.reset();
  write_file(no_user);
  EXPECT_EQ(harness.call("restore_session").error(), "No stored session: No user ID found");

  write_file(api_key_login());
  EXPECT_EQ(harness.call("restore_session").value, "Session restored");
  EXPECT_EQ(sync_tasks_started(), 0u);
}

TEST_F(SessionCommands, AnApiKeyWithoutTokenRestoresWithoutEncryption) {
  write_file(api_key_login());
  EXPECT_EQ(harness.call("restore_session").value, "Session restored (API key)");
  ASSERT_NE(slot(), nullptr);
  EXPECT_EQ(slot()->user_id, "user-1");
  EXPECT_EQ(cs.state.session_user_id->get(), "user-1") << "new rows are recorded for this user";
  EXPECT_EQ(slot()->organization_id, "org-1");
  EXPECT_EQ(slot()->api_key, "key-1");
  EXPECT_EQ(slot()->encryption_key, std::nullopt);
  EXPECT_EQ(cs.state.current_access_token->get(), std::nullopt);
  EXPECT_EQ(client_token(), std::nullopt);
  EXPECT_TRUE(requests_to(kKeys).empty());
  EXPECT_TRUE(printed("🔑 Restoring session with API key..."));
  EXPECT_TRUE(said("⚠️ No encryption key (no stored access token to fetch one): sync goes out "
                   "without encryption"));
  EXPECT_EQ(sync_tasks_started(), 1u);

  EXPECT_EQ(harness.call("restore_session").value, "Session restored") << "the second call";
  EXPECT_EQ(sync_tasks_started(), 1u);
}

// A restart with the key cache of this device and user on disk keeps encryption on, on either
// road, without asking the portal; a cache of another user is not taken.
TEST_F(SessionCommands, RestoreTakesTheCachedKeyOfThisDeviceAndUser) {
  auto device = session::this_device_id(*cs.fakes.system);
  ASSERT_TRUE(device.ok());
  for (const StoredCredentials& login : {api_key_login(), token_login()}) {
    SCOPED_TRACE(login.api_key ? "API key" : "token");
    cs.state.sync_manager->set(nullptr);
    server.clear_requests();
    ASSERT_TRUE(save_cached_key(kKey, *device, std::string("user-1")).ok());
    server.set_reply("GET", kUsers, ScriptedReply::json(200, json::array({{{"id", "user-1"}}})));
    write_file(login);
    ASSERT_TRUE(harness.call("restore_session").ok);
    ASSERT_NE(slot(), nullptr);
    EXPECT_EQ(slot()->encryption_key, kKey);
    EXPECT_TRUE(requests_to(kKeys).empty());
    EXPECT_TRUE(printed("🔐 End-to-end encryption ENABLED"));
  }

  cs.state.sync_manager->set(nullptr);
  ASSERT_TRUE(save_cached_key(kKey, *device, std::string("someone-else")).ok());
  write_file(api_key_login());
  console.clear();
  ASSERT_TRUE(harness.call("restore_session").ok);
  EXPECT_EQ(slot()->encryption_key, std::nullopt);
  EXPECT_TRUE(said("⚠️ No encryption key (no stored access token to fetch one): sync goes out "
                   "without encryption"));
}

TEST_F(SessionCommands, AnApiKeyWithATokenSharesItAndFetchesTheKey) {
  StoredCredentials both = api_key_login();
  both.access_token = "stored-access";
  write_file(both);
  EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
  EXPECT_EQ(cs.state.current_access_token->get(), "stored-access");
  EXPECT_EQ(client_token(), "stored-access");
  ASSERT_NE(slot(), nullptr);
  EXPECT_EQ(slot()->api_key, "key-1");
  EXPECT_EQ(slot()->encryption_key, kKey);
  const auto keys = requests_to(kKeys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].header("Authorization"), "Bearer stored-access");
  EXPECT_TRUE(printed("🔐 End-to-end encryption ENABLED"));
  EXPECT_TRUE(printed("🔐 Encryption key set for sync manager"));
}

TEST_F(SessionCommands, AFailedKeyRequestLeavesTheSessionUnencrypted) {
  server.set_reply("GET", kKeys, ScriptedReply::text(500, "no key"));
  StoredCredentials both = api_key_login();
  both.access_token = "stored-access";
  write_file(both);
  EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
  ASSERT_NE(slot(), nullptr);
  EXPECT_EQ(slot()->encryption_key, std::nullopt);
  EXPECT_FALSE(printed("🔐 End-to-end encryption ENABLED"));
  EXPECT_TRUE(said("⚠️ No encryption key (API returned 500 Internal Server Error: no key): sync "
                   "goes out without encryption"));
}

TEST_F(SessionCommands, TheTokenRoadReadsTheOrganisationFromTheProfile) {
  write_file(token_login());
  server.reply(
      "GET", kUsers,
      ScriptedReply::json(200, json::array({{{"id", "user-1"}, {"organization_id", "org-9"}}})));
  EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
  ASSERT_NE(slot(), nullptr);
  EXPECT_EQ(slot()->organization_id, "org-9");
  EXPECT_EQ(slot()->api_key, std::nullopt);
  EXPECT_EQ(slot()->encryption_key, kKey);
  EXPECT_EQ(cs.state.current_access_token->get(), "stored-access");
  const auto profile = requests_to(kUsers);
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0].target, "/rest/v1/users?id=eq.user-1&select=*,organizations(name)");
  EXPECT_EQ(profile[0].header("Authorization"), "Bearer stored-access");
  EXPECT_EQ(profile[0].header("apikey"), "anon-key");
  EXPECT_TRUE(requests_to(kToken).empty());
}

TEST_F(SessionCommands, AProfileNestedDeepIsReadAndCommandsKeepAnswering) {
  const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');  // 300 KB
  write_file(token_login());
  // The row's organisation beside a column nested 150,000 levels deep.
  server.set_reply("GET", kUsers,
                   ScriptedReply::text(200, R"([{"organization_id":"org-9","deep":)" + deep + "}]",
                                       "application/json"));
  EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
  ASSERT_NE(slot(), nullptr);
  EXPECT_EQ(slot()->organization_id, "org-9");

  // A first row that is itself that deep has no organisation; a reply that deep as a whole
  // is still an array of rows.
  for (const std::string& body : {"[" + deep + "]", deep}) {
    cs.state.sync_manager->set(nullptr);
    server.set_reply("GET", kUsers, ScriptedReply::text(200, body, "application/json"));
    EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
    ASSERT_NE(slot(), nullptr);
    EXPECT_EQ(slot()->organization_id, std::nullopt);
  }
  // A deep reply that breaks off is a clear error, and the next call is answered.
  cs.state.sync_manager->set(nullptr);
  server.set_reply("GET", kUsers,
                   ScriptedReply::text(200, deep.substr(0, 200'000), "application/json"));
  EXPECT_EQ(harness.call("restore_session").error(),
            "Failed to get user profile: error decoding response body: EOF while parsing a list "
            "at line 1 column 200000");
  server.set_reply("GET", kUsers,
                   ScriptedReply::json(200, json::array({{{"organization_id", "org-1"}}})));
  EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
  EXPECT_EQ(slot()->organization_id, "org-1");
}

TEST_F(SessionCommands, AnExpiredTokenIsRefreshedSavedAndUsed) {
  write_file(token_login());
  server.reply("GET", kUsers,
               ScriptedReply::json(401, {{"code", "PGRST303"}, {"message", "JWT expired"}}));
  server.reply("GET", kUsers, ScriptedReply::json(200, json::array({{{"organization_id", 7}}})));
  server.reply("POST", kToken, ScriptedReply::json(200, tokens("new-access", "new-refresh")));

  EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
  EXPECT_TRUE(printed("🔄 Access token expired, refreshing..."));
  const auto refresh = requests_to(kToken);
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].target, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(refresh[0].json(), (json{{"refresh_token", "stored-refresh"}}));
  const auto profile = requests_to(kUsers);
  ASSERT_EQ(profile.size(), 2u);
  EXPECT_EQ(profile[1].header("Authorization"), "Bearer new-access");
  EXPECT_EQ(requests_to(kKeys).at(0).header("Authorization"), "Bearer new-access");
  EXPECT_EQ(cs.state.current_access_token->get(), "new-access");
  EXPECT_EQ(client_token(), "new-access");
  auto stored = load_credentials();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->access_token, "new-access");
  EXPECT_EQ(stored->refresh_token, "new-refresh");
  EXPECT_EQ(stored->user_email, "new@example.com");
  ASSERT_NE(slot(), nullptr);
  EXPECT_EQ(slot()->organization_id, std::nullopt) << "an organisation id that is no text";
}

TEST_F(SessionCommands, OnlyTheTwoExactMarkersMeanExpired) {
  write_file(token_login());
  struct Case {
    std::string body;
    bool refreshes;
  };
  const Case cases[] = {
      {R"({"code":"PGRST303"})", true},
      {R"({"message":"jwt expired"})", false},
      {R"({"message":"permission denied"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server.clear_requests();
    server.set_reply("GET", kUsers, ScriptedReply::text(401, c.body, "application/json"));
    server.set_reply("POST", kToken, ScriptedReply::text(400, "refresh refused"));
    auto a = harness.call("restore_session");
    EXPECT_EQ(a.error(), c.refreshes
                             ? "Failed to refresh token: Token refresh failed: refresh refused"
                             : "Failed to get user profile: Failed to get profile: " + c.body);
    EXPECT_EQ(requests_to(kToken).size(), c.refreshes ? 1u : 0u);
    EXPECT_EQ(cs.state.current_access_token->get(), "stored-access") << "shared before the profile";
    EXPECT_EQ(slot(), nullptr);
  }
  EXPECT_EQ(sync_tasks_started(), 0u);
}

TEST_F(SessionCommands, AFailedSaveOfRefreshedTokensDoesNotFailTheRestore) {
  write_file(token_login());
  // The file becomes a folder while the profile is requested, so saving the new tokens fails.
  auto calls = std::make_shared<int>(0);
  server.reply_with("GET", kUsers, [this, calls](const RecordedRequest&) {
    if (++*calls == 1) {
      std::filesystem::remove(home.credentials());
      std::filesystem::create_directories(home.credentials() / "inside");
      return ScriptedReply::json(401, {{"message", "JWT expired"}});
    }
    return ScriptedReply::json(200, json::array({json::object()}));
  });
  server.reply("POST", kToken, ScriptedReply::json(200, tokens("new-access", "new-refresh")));
  EXPECT_EQ(harness.call("restore_session").value, "Session restored successfully");
  const auto out = console.out_lines();
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const std::string& line) {
    return line.starts_with("⚠️ Failed to save refreshed credentials: ");
  }));
  EXPECT_EQ(cs.state.current_access_token->get(), "new-access");
}

TEST_F(SessionCommands, AProfileFailureAfterTheRefreshRejects) {
  write_file(token_login());
  server.reply("GET", kUsers, ScriptedReply::json(401, {{"message", "JWT expired"}}));
  server.reply("GET", kUsers, ScriptedReply::json(200, json::array()));
  server.reply("POST", kToken, ScriptedReply::json(200, tokens("new-access", "new-refresh")));
  EXPECT_EQ(harness.call("restore_session").error(),
            "Failed to get profile after refresh: User profile not found");
  EXPECT_EQ(cs.state.current_access_token->get(), "new-access");
  EXPECT_EQ(load_credentials()->access_token, "new-access") << "the refreshed tokens were saved";
  EXPECT_EQ(slot(), nullptr);
}

TEST_F(SessionCommands, TheTokenRoadNeedsBothStoredTokens) {
  write_file(only(std::nullopt, std::nullopt, "user-1"));
  EXPECT_EQ(harness.call("restore_session").error(),
            "Failed to get access token: No access token found");
  write_file(only("a", std::nullopt, "user-1"));
  EXPECT_EQ(harness.call("restore_session").error(),
            "Failed to get refresh token: No refresh token found");
  EXPECT_EQ(cs.state.current_access_token->get(), std::nullopt);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SessionCommands, ForceRefreshSavesAndSharesTheNewTokens) {
  write_file(token_login());
  server.reply("POST", kToken, ScriptedReply::json(200, tokens("new-access", "new-refresh")));
  EXPECT_EQ(harness.call("force_refresh_session").value, "Session refreshed");
  EXPECT_EQ(requests_to(kToken).at(0).json(), (json{{"refresh_token", "stored-refresh"}}));
  EXPECT_EQ(cs.state.current_access_token->get(), "new-access");
  EXPECT_EQ(client_token(), "new-access");
  auto stored = load_credentials();
  EXPECT_EQ(stored->access_token, "new-access");
  EXPECT_EQ(stored->refresh_token, "new-refresh");
  EXPECT_EQ(stored->user_email, "new@example.com");
  EXPECT_TRUE(printed("✅ Force refresh succeeded"));
  EXPECT_EQ(sync_tasks_started(), 0u);
}

TEST_F(SessionCommands, AFailedForceRefreshIsReportedToThePortal) {
  StoredCredentials c = token_login();
  c.organization_name = "Org";
  write_file(c);
  server.reply("POST", kToken, ScriptedReply::text(400, "invalid grant"));
  server.reply("POST", "/api/client-errors", ScriptedReply::json(200, json::object()));
  EXPECT_EQ(harness.call("force_refresh_session").error(),
            "Refresh failed: Token refresh failed: invalid grant. Please log in again.");
  ASSERT_TRUE(server.wait_for_requests(2, 5s));
  const auto report = requests_to("/api/client-errors");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].json(),
            (json{{"endpoint", "desktop_force_refresh"},
                  {"error_message", "[a@b.c | Org] Token refresh failed: invalid grant"},
                  {"error_type", "token_refresh_failed"},
                  {"source", "desktop"},
                  {"user_id", "user-1"}}));
  EXPECT_EQ(cs.state.current_access_token->get(), std::nullopt);
  EXPECT_EQ(load_credentials()->access_token, "stored-access");
}

TEST_F(SessionCommands, ForceRefreshNeedsTheStoredTokenAndUser) {
  EXPECT_TRUE(harness.call("force_refresh_session").error().starts_with("No refresh token: "));
  write_file(only("a", std::nullopt, "user-1"));
  EXPECT_EQ(harness.call("force_refresh_session").error(),
            "No refresh token: No refresh token found");
  write_file(only(std::nullopt, "r", std::nullopt));
  EXPECT_EQ(harness.call("force_refresh_session").error(), "No user id: No user ID found");
  EXPECT_EQ(server.request_count(), 0u) << "no refresh and no report";
}

TEST_F(SessionCommands, ARefreshThatCannotBeSavedKeepsTheTokenInTheClientOnly) {
  write_file(token_login());
  server.reply_with("POST", kToken, [this](const RecordedRequest&) {
    std::filesystem::remove(home.credentials());
    std::filesystem::create_directories(home.credentials() / "inside");
    return ScriptedReply::json(200, tokens("new-access", "new-refresh"));
  });
  EXPECT_TRUE(
      harness.call("force_refresh_session").error().starts_with("Refreshed but failed to save: "));
  EXPECT_EQ(client_token(), "new-access");
  EXPECT_EQ(cs.state.current_access_token->get(), std::nullopt);
}

class DemoSessionCommands : public SessionCommands {
 protected:
  static Config demo() {
    Config config = default_config();
    config.app.environment = "demo";
    return config;
  }
  DemoSessionCommands() : SessionCommands(demo()) {}
};

TEST_F(DemoSessionCommands, OnlyTheRefreshKnowsDemoMode) {
  EXPECT_EQ(harness.call("force_refresh_session").value, "Demo mode");
  EXPECT_TRUE(harness.call("restore_session").error().starts_with("No stored session: "));
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace zarno
