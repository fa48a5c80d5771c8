#include "session/session_service.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <thread>

#include "api/portal_client.h"
#include "state/app_state.h"
#include "state/config.h"
#include "sync/sync_manager.h"
#include "sync/sync_world.h"
#include "encryption/credentials.h"
#include "testing/fake_clock.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::ScriptedReply;
using testing::SyncWorld;

constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

nlohmann::json portal_reply(const nlohmann::json& user) {
  return {{"api_key", "portal-key"}, {"user", user}, {"extra", 1}};
}

struct LoginWorld : SyncWorld {
  LoginWorld(bool auth_required = true) {
    auto config = std::make_shared<Config>();
    config->features.auth.required = auth_required;
    state.config = config;
    state.db = db;
    state.supabase_client = supabase;
    state.sync_manager = make_shared_guarded<std::shared_ptr<SyncManager>>();
    state.current_access_token = make_shared_guarded<std::optional<std::string>>("earlier");
    sync_clock->set_auto_advance(false);  // the started task parks after its first cycle
    portal.set_reply("POST", "/api/desktop/auth",
                     ScriptedReply::json(200, portal_reply({{"id", "user-7"},
                                                            {"email", "Real@Example.com"},
                                                            {"organization_id", "org-7"},
                                                            {"organization_name", "Acme \"Q\""}})));
    backend.set_reply("POST", "/auth/v1/token",
                      ScriptedReply::text(200, R"({"access_token":"backend-at",)"
                                               R"("refresh_token":"backend-rt",)"
                                               R"("user":{"id":"user-7","email":"e"}})"));
    portal.set_reply(
        "GET", "/api/encryption-keys",
        ScriptedReply::json(200, {{"encryption_key", kKey}, {"device_id", "device-test-host"}}));
  }

  // The parked task keeps the shared client alive; closing its connection lets the scripted
  // backend stop without waiting for the keep-alive time.
  ~LoginWorld() { supabase->lock()->http_client = http::HttpClient(); }

  Result<std::string> login(std::string_view email = "typed@example.com") {
    auto answer = SessionService(os()).log_in(state, email, "pw");
    if (answer.ok() && state.config->features.auth.required) wait_for_first_cycle();
    return answer;
  }
  // The started background task's first cycle ends with its statistics report.
  void wait_for_first_cycle() {
    for (int i = 0; i < 1000; ++i) {
      for (const auto& r : portal.requests())
        if (r.body.find("screenshot_stats") != std::string::npos) return;
      std::this_thread::sleep_for(5ms);
    }
    FAIL() << "the background sync task did not run";
  }
  std::shared_ptr<SyncManager> slot() { return state.sync_manager->get(); }

  AppState state;
  std::shared_ptr<FakeClock> sync_clock = std::make_shared<FakeClock>();
  // The services a log-in runs with: the sync task's clock, the host name of the key requests.
  platform::Services os() const {
    platform::Services os;
    os.session_events = platform::quiet_session_events();
    os.system = system;
    os.clock = sync_clock;
    return os;
  }
};

TEST(LoginTest, DemoModeAnswersAtOnceAndTouchesNothing) {
  LoginWorld world(/*auth_required=*/false);
  console::Capture capture;
  const auto answer = world.login();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "Demo mode: No authentication required");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(world.portal.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(world.home.credentials()));
  EXPECT_FALSE(world.slot());
}

TEST(LoginTest, FullLoginStoresTheLoginSignsInFetchesTheKeyAndStartsSync) {
  LoginWorld world;
  console::Capture capture;
  const auto answer = world.login();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "Logged in as Real@Example.com");

  const auto auth = world.portal.requests().at(0);
  EXPECT_EQ(auth.target, "/api/desktop/auth");
  EXPECT_EQ(auth.body, R"({"email":"typed@example.com","password":"pw"})");
  EXPECT_EQ(auth.header("Content-Type"), "application/json");
  EXPECT_FALSE(auth.has_header("Authorization"));
  EXPECT_FALSE(auth.has_header("X-API-Key"));
  const auto sign_in = world.backend.requests().at(0);
  EXPECT_EQ(sign_in.body, R"({"email":"typed@example.com","password":"pw"})");
  EXPECT_EQ(world.portal.requests().at(1).header("Authorization"), "Bearer backend-at");

  const auto out = capture.out_lines();
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[0], "🔐 Authenticating via portal: " + world.portal.url() + "/api/desktop/auth");
  EXPECT_EQ(out[1], R"(✅ Authenticated: Real@Example.com (org: Some("Acme \"Q\"")))");
  EXPECT_NE(std::find(out.begin(), out.end(), "🔐 End-to-end encryption ENABLED"), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), "🔐 Encryption key set for sync manager"), out.end());
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.text.find("portal-key"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("backend-at"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
  }

  const auto stored = load_credentials();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, (StoredCredentials{"portal-key", std::nullopt, std::nullopt, "user-7",
                                        "Real@Example.com", "org-7", "Acme \"Q\""}));
  EXPECT_EQ(world.supabase->lock()->access_token, "backend-at");
  EXPECT_EQ(world.state.current_access_token->get(), "backend-at");
  const auto manager = world.slot();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->user_id, "user-7");
  EXPECT_EQ(world.state.session_user_id->get(), "user-7") << "new rows are recorded for this user";
  EXPECT_EQ(manager->organization_id, "org-7");
  EXPECT_EQ(manager->api_key, "portal-key");
  EXPECT_EQ(manager->encryption_key, kKey);
  EXPECT_EQ(world.state.generations.sync->current(), 1u);
}

TEST(LoginTest, PortalFailuresStoreNothing) {
  struct Case {
    ScriptedReply reply;
    std::string error;
  } cases[] = {
      {ScriptedReply::text(401, "", ""), "Login failed (401 Unauthorized): "},
      {ScriptedReply::text(500, "oops"), "Login failed (500 Internal Server Error): oops"},
      {ScriptedReply::text(200, "not json"), "Failed to parse auth response: "},
      {ScriptedReply::json(200, nlohmann::json::array({1})), "No API key in response"},
      {ScriptedReply::json(200, {{"api_key", 5}, {"user", {{"id", "u"}}}}),
       "No API key in response"},
      {ScriptedReply::json(200, portal_reply({{"id", 42}, {"email", "e"}})),
       "No user ID in response"},
      {ScriptedReply::json(200, {{"api_key", "k"}}), "No user ID in response"},
      {ScriptedReply::json(200, portal_reply({{"id", "u"}, {"email", nullptr}})),
       "No email in response"},
  };
  for (const auto& c : cases) {
    LoginWorld world;
    world.portal.set_reply("POST", "/api/desktop/auth", c.reply);
    console::Capture capture;
    const auto answer = world.login();
    ASSERT_FALSE(answer.ok()) << c.reply.body;
    EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    EXPECT_FALSE(std::filesystem::exists(world.home.credentials()));
    EXPECT_FALSE(world.slot());
    EXPECT_EQ(world.backend.request_count(), 0u);
    EXPECT_EQ(world.state.current_access_token->get(), "earlier");
  }
  LoginWorld world;
  ScopedEnv nowhere("PORTAL_URL", testing::unused_local_url().c_str());
  const auto answer = world.login();
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("Failed to connect to portal: ")) << answer.error();
}

// The password never goes out over plain http to another host, nor anywhere when no portal
// address is known; loopback stays allowed (the scripted portal of every other test).
TEST(LoginTest, ARefusedPortalAddressSendsNothingAndNamesPortalUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://portal.example:1", "Refusing plain http to portal.example: set PORTAL_URL"},
      {"", "No portal address: set PORTAL_URL"},
  };
  for (const auto& [address, error] : cases) {
    if (*address == '\0' && !builtin_portal_url().empty()) continue;
    LoginWorld world;
    ScopedEnv portal("PORTAL_URL", address);
    console::Capture capture;
    const auto answer = world.login();
    ASSERT_FALSE(answer.ok()) << address;
    EXPECT_TRUE(answer.error().starts_with(error)) << answer.error();
    EXPECT_EQ(world.portal.request_count(), 0u);
    EXPECT_EQ(world.backend.request_count(), 0u);
    EXPECT_TRUE(capture.lines().empty()) << "nothing claims to authenticate";
    EXPECT_FALSE(std::filesystem::exists(world.home.credentials()));
  }
}

TEST(LoginTest, ACredentialsWriteFailureEndsTheLoginAndInstallsNothing) {
  LoginWorld world;
  std::filesystem::create_directory(world.home.credentials());  // a folder where the file goes
  const auto answer = world.login();
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("Failed to save credentials: ")) << answer.error();
  EXPECT_FALSE(world.slot());
  EXPECT_EQ(world.state.current_access_token->get(), "earlier");
  EXPECT_FALSE(world.supabase->lock()->access_token);
  EXPECT_EQ(world.state.generations.sync->current(), 0u) << "no sync task started";
}

// Login A has its portal answer and waits for the device key; login B begins meanwhile and is
// refused by the portal. A is dropped, and nothing of it reaches the disk: the next start finds
// the login that was there before A (or none), never A.
TEST(LoginTest, ALoginOvertakenByAFailingLoginLeavesTheStoredLoginAsItWas) {
  for (const bool earlier_login : {false, true}) {
    SCOPED_TRACE(earlier_login ? "an earlier login stored" : "nothing stored");
    LoginWorld world;
    console::Capture capture;
    std::string before;
    if (earlier_login) {
      world.log_in();
      before = world.home.read(world.home.credentials());
    }
    ScriptedReply slow_key =
        ScriptedReply::json(200, {{"encryption_key", kKey}, {"device_id", "device-test-host"}});
    slow_key.delay = 1500ms;
    world.portal.set_reply("GET", "/api/encryption-keys", slow_key);

    Result<std::string> first = Error{"not run"};
    std::thread a([&] { first = SessionService(world.os()).log_in(world.state, "a@example.com", "pw"); });
    ASSERT_TRUE(world.portal.wait_for_requests(2, 10s)) << "login A reaches the key fetch";
    world.portal.set_reply("POST", "/api/desktop/auth", ScriptedReply::text(401, "bad password"));
    const auto second = SessionService(world.os()).log_in(world.state, "b@example.com", "wrong");
    a.join();

    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Login failed (401 Unauthorized): bad password");
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(),
              "Login superseded: a logout or another login came after it began, so nothing was "
              "changed");
    if (earlier_login) {
      EXPECT_EQ(world.home.read(world.home.credentials()), before);
      EXPECT_EQ(get_user_id().value(), "user-1");
    } else {
      EXPECT_FALSE(std::filesystem::exists(world.home.credentials()));
      EXPECT_FALSE(has_credentials());
    }
    EXPECT_FALSE(world.slot());
    EXPECT_EQ(world.state.current_access_token->get(), "earlier");
    EXPECT_FALSE(world.supabase->lock()->access_token);
    EXPECT_EQ(world.state.generations.sync->current(), 0u);
  }
}

TEST(LoginTest, WithoutOrganisationPrintsNoneAndStoresNulls) {
  LoginWorld world;
  world.portal.set_reply(
      "POST", "/api/desktop/auth",
      ScriptedReply::json(200,
                          portal_reply({{"id", "u"}, {"email", "e@x"}, {"organization_id", 9}})));
  console::Capture capture;
  ASSERT_TRUE(world.login().ok());
  EXPECT_EQ(capture.out_lines().at(1), "✅ Authenticated: e@x (org: None)");
  const auto stored = load_credentials();
  ASSERT_TRUE(stored.ok());
  EXPECT_FALSE(stored->organization_id);
  EXPECT_FALSE(stored->organization_name);
  EXPECT_FALSE(world.slot()->organization_id);
}

TEST(LoginTest, AnUnreachableBackendStillLogsInWithTheApiKey) {
  LoginWorld world;
  world.supabase->lock()->url = testing::unused_local_url();
  console::Capture capture;
  const auto answer = world.login();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "Logged in as Real@Example.com");
  ASSERT_FALSE(capture.err_lines().empty());
  EXPECT_TRUE(capture.err_lines()[0].starts_with(
      "⚠️ Legacy Supabase login failed (sync will use API key): "));
  EXPECT_EQ(world.state.current_access_token->get(), "earlier");
  EXPECT_EQ(world.slot()->api_key, "portal-key");
  EXPECT_FALSE(world.slot()->encryption_key);
}

TEST(LoginTest, AFailedKeyFetchKeepsTheNewTokenButNoKey) {
  LoginWorld world;
  world.portal.set_reply("GET", "/api/encryption-keys", ScriptedReply::text(403, "no"));
  console::Capture capture;
  ASSERT_TRUE(world.login().ok());
  EXPECT_EQ(capture.err_lines().at(0),
            "⚠️ Encryption key unavailable: API returned 403 Forbidden: no");
  EXPECT_EQ(world.state.current_access_token->get(), "backend-at");
  EXPECT_EQ(world.slot()->api_key, "portal-key");
  EXPECT_FALSE(world.slot()->encryption_key);
}

TEST(LoginTest, TheAuthenticationLineShowsNoPasswordFromTheAddress) {
  LoginWorld world;
  const std::string host = world.portal.url().substr(std::string("http://").size());
  ScopedEnv with_password("PORTAL_URL", ("http://user:secret@" + host).c_str());
  console::Capture capture;
  ASSERT_TRUE(world.login().ok());
  EXPECT_EQ(capture.out_lines().at(0),
            "🔐 Authenticating via portal: http://" + host + "/api/desktop/auth");
  for (const auto& line : capture.lines())
    EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
}

TEST(LoginTest, ASecondLoginReplacesTheManagerAndItsTask) {
  LoginWorld world;
  ScopedEnv slash("PORTAL_URL", (world.portal.url() + "//").c_str());
  ASSERT_TRUE(world.login().ok());
  const auto first = world.slot();
  world.portal.clear_requests();
  ASSERT_TRUE(world.login().ok());
  EXPECT_NE(world.slot(), first);
  EXPECT_EQ(world.state.generations.sync->current(), 2u);
  EXPECT_EQ(world.portal.requests().at(0).target, "/api/desktop/auth");
}

// "Remember me" unticked: the login holds for this run, and its API key and tokens never reach
// the disk, not even for a moment (nothing is created in the home folder); a file an earlier
// login left goes.
TEST(LoginTest, ALoginForThisRunOnlyNeverWritesTheCredentialsFile) {
  LoginWorld world;
  console::Capture capture;
  ASSERT_TRUE(save_credentials("old-key", "old-user", "old@example.com", std::nullopt, std::nullopt).ok());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, world.home.path().c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY),
            0);
  auto answer = SessionService(world.os()).log_in(world.state, "typed@example.com", "pw",
                                  KeepLogin::kThisRunOnly);
  ASSERT_TRUE(answer.ok()) << answer.error();
  world.wait_for_first_cycle();
  alignas(inotify_event) char events[4096];
  const ssize_t n = ::read(watch, events, sizeof events);
  std::vector<std::string> touched;
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
    if (e->len > 0) touched.emplace_back(e->name);
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  ::close(watch);
  for (const std::string& name : touched) {
    EXPECT_EQ(name.find("credentials"), std::string::npos) << name << " was written";
  }
  EXPECT_FALSE(std::filesystem::exists(world.home.credentials()));
  EXPECT_EQ(get_api_key().value(), "portal-key");
  EXPECT_EQ(get_user_email().value(), "Real@Example.com");
  EXPECT_TRUE(has_credentials());
  EXPECT_TRUE(delete_credentials().ok());
  EXPECT_FALSE(has_credentials());
}

}  // namespace
}  // namespace zarno
