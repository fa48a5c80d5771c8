// The real program against a scripted portal and hosted backend: a logout and a login do not
// wait behind a silent backend, the organisation's last policy holds when the portal is out of
// reach at start-up, and a login from the header of demo mode is a whole login.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/eventually.h"
#include "fixtures/real_window.h"
#include "fixtures/scripted_server.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScriptedReply;
using testing::ScriptedServer;

constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Calls `cmd` through the page's own bridge; the answer is kept in window.__e2eCalls[id].
std::string call_script(int id, const std::string& cmd, const json& args) {
  return fmt::format(R"JS((() => {{
  const b = window.__zarnoBridge;
  if (!b || !window.webkit) return false;
  if (!window.__e2eCalls) {{
    window.__e2eCalls = {{}};
    const settle = b.settle.bind(b);
    b.settle = (id, ok, value) => {{
      if (id >= 800000000) {{ window.__e2eCalls[id] = {{ ok, value }}; return; }}
      return settle(id, ok, value);
    }};
  }}
  window.webkit.messageHandlers.zarno.postMessage(JSON.stringify({{ id: {}, cmd: {}, args: {} }}));
  return true;
}})())JS",
                     800000000 + id, json(cmd).dump(), args.dump());
}

struct Session {
  testing::RealWindow program;
  int next = 0;

  // The command's answer {ok, value}, or null when none came within `limit`.
  json call(const std::string& cmd, const json& args = json::object(),
            std::chrono::milliseconds limit = 30s) {
    const int id = ++next;
    if (program.evaluate(call_script(id, cmd, args)) != json(true)) return nullptr;
    return answer(id, limit);
  }
  // The answer {ok, value} of call `id`, or null when none came within `limit`.
  json answer(int id, std::chrono::milliseconds limit = 20s) {
    const std::string read =
        fmt::format("JSON.stringify(window.__e2eCalls[{}] || null)", 800000000 + id);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto v = program.evaluate(read);
      if (v && v->is_string() && *v != "null") return json::parse(v->get<std::string>());
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }
};

void script_portal(ScriptedServer& portal, const std::string& settings) {
  portal.set_reply(
      "POST", "/api/desktop/auth",
      ScriptedReply::json(200, {{"api_key", "portal-key"},
                                {"user", {{"id", "user-9"}, {"email", "ana@example.com"}}}}));
  portal.set_reply("GET", "/api/encryption-keys",
                   ScriptedReply::json(200, {{"encryption_key", kKey}, {"device_id", "d"}}));
  portal.set_reply("GET", "/api/desktop/settings", ScriptedReply::text(200, settings));
  portal.set_reply("POST", "/api/desktop/sync", ScriptedReply::text(200, "{}"));
}

void store_login(const testing::RealWindow& program, bool with_token) {
  std::ofstream(program.home() / ".zarno_credentials.json")
      << json({{"api_key", "portal-key"},
               {"access_token", with_token ? json("backend-at") : json(nullptr)},
               {"refresh_token", with_token ? json("backend-rt") : json(nullptr)},
               {"user_id", "user-9"},
               {"user_email", "ana@example.com"},
               {"organization_id", nullptr},
               {"organization_name", nullptr}})
             .dump(2);
}

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A remote delete waits for a backend that answers in 40 s; meanwhile a logout and a new login
// (whose hosted-backend sign-in uses the same client) answer at once.
TEST(SessionE2E, LogoutAndLoginDoNotWaitBehindASilentBackend) {
  ScriptedServer portal, backend;
  script_portal(portal, R"({"screenshots_enabled":false})");
  ScriptedReply silent = ScriptedReply::text(204, "");
  silent.delay = 40s;
  backend.set_reply("DELETE", "/rest/v1/activities", silent);
  backend.set_reply("POST", "/auth/v1/token",
                    ScriptedReply::text(200, R"({"access_token":"at2","refresh_token":"rt2",)"
                                             R"("user":{"id":"user-9","email":"e"}})"));
  Session s;
  ASSERT_TRUE(testing::seed_week(s.program.database(), 3));
  store_login(s.program, /*with_token=*/true);
  ASSERT_TRUE(s.program.start({{"PORTAL_URL", portal.url()}, {"SUPABASE_URL", backend.url()}}))
      << s.program.log();
  ASSERT_TRUE(s.program.wait_until("!!document.querySelector('.account-email-header')", 60s))
      << s.program.log();

  // The delete's remote half waits for the backend (it answers in 40 s).
  const int id = s.next + 1;
  ASSERT_EQ(s.program.evaluate(call_script(id, "delete_activity", {{"id", 1}})), json(true));
  s.next = id;
  ASSERT_TRUE(backend.wait_for_requests(1, 20s)) << s.program.log();

  auto start = std::chrono::steady_clock::now();
  const json out = s.call("logout_from_supabase");
  const long long logout_ms = ms_since(start);
  EXPECT_EQ(out, json({{"ok", true}, {"value", "Logged out successfully"}})) << s.program.log();
  EXPECT_LT(logout_ms, 5000);

  start = std::chrono::steady_clock::now();
  const json in = s.call("login_to_supabase", {{"email", "ana@example.com"}, {"password", "pw"}});
  const long long login_ms = ms_since(start);
  EXPECT_EQ(in, json({{"ok", true}, {"value", "Logged in as ana@example.com"}})) << s.program.log();
  EXPECT_LT(login_ms, 10000);
  backend.stop();
}

// A portal login still waiting when the user logs out answers afterwards: it is dropped, and the
// program stays logged out (no credentials file, no session, no sync) and says why.
TEST(SessionE2E, APortalLoginAnsweredAfterALogoutLeavesTheProgramLoggedOut) {
  ScriptedServer portal, backend;
  script_portal(portal, R"({"screenshots_enabled":false})");
  ScriptedReply late = ScriptedReply::json(
      200, {{"api_key", "portal-key"}, {"user", {{"id", "user-9"}, {"email", "ana@example.com"}}}});
  late.delay = 4s;
  portal.set_reply("POST", "/api/desktop/auth", late);
  Session s;
  ASSERT_TRUE(s.program.start({{"PORTAL_URL", portal.url()}, {"SUPABASE_URL", backend.url()}}))
      << s.program.log();
  ASSERT_TRUE(s.program.wait_until("!!window.__zarnoBridge", 60s)) << s.program.log();

  const int login_id = ++s.next;
  ASSERT_EQ(s.program.evaluate(call_script(login_id, "login_to_supabase",
                                           {{"email", "ana@example.com"}, {"password", "pw"}})),
            json(true));
  ASSERT_TRUE(portal.wait_for_requests(1, 20s)) << s.program.log();
  EXPECT_EQ(s.call("logout_from_supabase"),
            json({{"ok", true}, {"value", "Logged out successfully"}}))
      << s.program.log();

  const json login = s.answer(login_id);
  ASSERT_FALSE(login.is_null()) << "the login never answered\n" << s.program.log();
  EXPECT_EQ(login.value("ok", true), false) << login.dump();
  EXPECT_EQ(login.value("value", ""),
            "Login superseded: a logout or another login came after it began, so nothing was "
            "changed")
      << login.dump();
  EXPECT_FALSE(std::filesystem::exists(s.program.home() / ".zarno_credentials.json"));
  EXPECT_EQ(s.call("get_user_info").value("ok", true), false);
  // No sync cycle starts: the portal hears nothing more than the login.
  std::this_thread::sleep_for(2s);
  for (const auto& r : portal.requests()) EXPECT_EQ(r.path, "/api/desktop/auth") << r.path;
}

// Login A has the portal's answer and waits for its device key; meanwhile login B is refused by
// the portal. A is dropped without leaving its credentials file, so the next start of the
// program finds nobody logged in.
TEST(SessionE2E, ALoginOvertakenByAFailingLoginIsNotRestoredAtTheNextStart) {
  ScriptedServer portal, backend;
  script_portal(portal, R"({"screenshots_enabled":false})");
  ScriptedReply slow_key =
      ScriptedReply::json(200, {{"encryption_key", kKey}, {"device_id", "d"}});
  slow_key.delay = 4s;
  portal.set_reply("GET", "/api/encryption-keys", slow_key);
  backend.set_reply("POST", "/auth/v1/token",
                    ScriptedReply::text(200, R"({"access_token":"at","refresh_token":"rt",)"
                                             R"("user":{"id":"user-9","email":"e"}})"));
  const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {"PORTAL_URL", portal.url()}, {"SUPABASE_URL", backend.url()}};
  Session s;
  ASSERT_TRUE(s.program.start(env)) << s.program.log();
  ASSERT_TRUE(s.program.wait_until("!!window.__zarnoBridge", 60s)) << s.program.log();

  const int login_a = ++s.next;
  ASSERT_EQ(s.program.evaluate(call_script(login_a, "login_to_supabase",
                                           {{"email", "ana@example.com"}, {"password", "pw"}})),
            json(true));
  bool key_asked = false;
  for (int i = 0; i < 400 && !key_asked; ++i) {
    for (const auto& r : portal.requests()) key_asked |= r.path == "/api/encryption-keys";
    if (!key_asked) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(key_asked) << s.program.log();
  portal.set_reply("POST", "/api/desktop/auth", ScriptedReply::text(401, "bad password"));
  EXPECT_EQ(s.call("login_to_supabase", {{"email", "bo@example.com"}, {"password", "x"}}),
            json({{"ok", false}, {"value", "Login failed (401 Unauthorized): bad password"}}))
      << s.program.log();

  EXPECT_EQ(s.answer(login_a), json({{"ok", false},
                         {"value",
                          "Login superseded: a logout or another login came after it began, so "
                          "nothing was changed"}}))
      << s.program.log();
  EXPECT_FALSE(std::filesystem::exists(s.program.home() / ".zarno_credentials.json"));

  // The next start: nothing to restore, the page asks for a login.
  s.program.stop();
  s.next = 0;
  ASSERT_TRUE(s.program.start(env)) << s.program.log();
  ASSERT_TRUE(s.program.wait_until("!!window.__zarnoBridge", 60s)) << s.program.log();
  EXPECT_EQ(s.call("is_logged_in"), json({{"ok", true}, {"value", false}})) << s.program.log();
  EXPECT_EQ(s.call("restore_session").value("ok", true), false) << s.program.log();
  EXPECT_FALSE(std::filesystem::exists(s.program.home() / ".zarno_credentials.json"));
}

// A laptop that starts with the portal out of reach keeps the organisation's last word for its
// user: screenshots stay off (and a last "on" still holds, so the program can switch them on
// here). For a user whose policy was never read, nothing is switched on by itself either.
TEST(SessionE2E, TheOrganisationsLastScreenshotPolicyHoldsWhenThePortalIsDownAtStart) {
  struct Case {
    const char* name;
    std::optional<bool> kept_screenshots;  // nothing: no policy was ever read for this user
    bool enabled;
  };
  for (const Case& c : {Case{"kept off", false, false}, Case{"kept on", true, true},
                        Case{"no policy ever read", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(testing::seed_week(s.program.database(), 3));
    if (c.kept_screenshots) {
      int status = -1;
      testing::run_and_read(
          {"sqlite3", s.program.database().string(),
           fmt::format("INSERT INTO settings (key, value) VALUES ('cloud_settings_of_user:user-9', "
                       "'{{\"idle_threshold_seconds\":300,\"screenshots_enabled\":{},"
                       "\"user_role\":null}}')",
                       *c.kept_screenshots)},
          &status);
      ASSERT_EQ(status, 0);
    }
    store_login(s.program, /*with_token=*/false);
    ASSERT_TRUE(s.program.start()) << s.program.log();  // PORTAL_URL: nothing listens there
    ASSERT_TRUE(s.program.wait_until("!!document.querySelector('.account-email-header')", 60s))
        << s.program.log();
    ASSERT_TRUE(
        s.program.wait_until("[...document.querySelectorAll('.tracking-row')].some(r => "
                             "/Tracking:\\s*On/.test(r.innerText))",
                             30s))
        << s.program.log();
    std::this_thread::sleep_for(1s);  // past the auto-start's half second
    EXPECT_EQ(s.call("is_screenshots_enabled"), json({{"ok", true}, {"value", c.enabled}}))
        << s.program.log();
    if (c.kept_screenshots) {
      EXPECT_NE(s.program.log().find("the organisation's last settings for this user hold"),
                std::string::npos)
          << s.program.log();
    }
  }
}

// From demo mode, the header's login reads the organisation's settings, lifts the demo locks and
// starts the work like the overlay's login.
TEST(SessionE2E, AHeaderLoginFromDemoModeIsAWholeLogin) {
  ScriptedServer portal, backend;
  script_portal(
      portal, R"({"idle_threshold_seconds":600,"screenshots_enabled":false,"user_role":"member"})");
  backend.set_reply("POST", "/auth/v1/token", ScriptedReply::text(400, R"({"error":"no"})"));
  Session s;
  ASSERT_TRUE(s.program.start({{"PORTAL_URL", portal.url()}, {"SUPABASE_URL", backend.url()}}))
      << s.program.log();
  ASSERT_TRUE(s.program.wait_until("!!document.querySelector('.demo-btn')", 60s))
      << s.program.log();
  ASSERT_EQ(s.program.evaluate("document.querySelector('.demo-btn').click(), true"), json(true));
  ASSERT_TRUE(s.program.wait_until("!!document.querySelector('.login-cta-header')"));
  ASSERT_EQ(s.program.evaluate("document.querySelector('.login-cta-header').click(), true"),
            json(true));
  ASSERT_TRUE(s.program.wait_until("!!document.querySelector('#mini-login-email')"));
  ASSERT_EQ(s.program.evaluate(R"JS((() => {
    const set = (id, v) => { const e = document.getElementById(id); e.value = v; };
    set('mini-login-email', 'ana@example.com');
    set('mini-login-password', 'pw');
    document.querySelector('.login-btn-header').click();
    return true;
  })())JS"),
            json(true));
  ASSERT_TRUE(s.program.wait_until("!!document.querySelector('.account-email-header')", 30s))
      << s.program.log();
  // The organisation's settings were read by the login and by the first pass of the 2-minute
  // poll, and the locks are gone.
  const auto settings_reads = [&portal] {
    size_t n = 0;
    for (const auto& r : portal.requests())
      n += r.method == "GET" && r.path == "/api/desktop/settings";
    return n;
  };
  EXPECT_TRUE(testing::eventually([&] { return settings_reads() >= 2; }, 10s))
      << settings_reads() << " settings reads\n"
      << s.program.log();
  EXPECT_TRUE(s.program.wait_until(
      "![...document.querySelectorAll('.view-toggle button')].find(b => b.innerText.includes('AI "
      "Analysis')).disabled",
      10s));
  // The organisation's idle threshold holds; screenshots stay off by its word; tracking and the AI
  // task start.
  EXPECT_EQ(s.call("get_idle_threshold"), json({{"ok", true}, {"value", 600}}));
  EXPECT_TRUE(
      s.program.wait_until("[...document.querySelectorAll('.tracking-row')].some(r => "
                           "/Tracking:\\s*On/.test(r.innerText))",
                           20s));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(s.call("is_screenshots_enabled"), json({{"ok", true}, {"value", false}}));
  EXPECT_EQ(s.call("is_ai_processing_enabled"), json({{"ok", true}, {"value", true}}));
}

// The activities of the first sync request that carries any, waiting up to `limit` for it.
json first_activities_sent(const ScriptedServer& portal, size_t after,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto requests = portal.requests();
    for (size_t i = after; i < requests.size(); ++i) {
      if (requests[i].path != "/api/desktop/sync") continue;
      const json body = requests[i].json();
      if (body.contains("activities") && !body["activities"].empty()) return body["activities"];
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// A hard kill while the portal still holds a sync request (it answers after 4 s): after the next
// start the same rows go again exactly as they went the first time, encrypted fields included,
// so the receiver sees the same values twice and can keep one row.
TEST(SessionE2E, ASyncCutByAHardKillIsSentAgainAsItWasSent) {
  ScriptedServer portal, backend, proxy;
  script_portal(portal, R"({"screenshots_enabled":false})");
  ScriptedReply slow = ScriptedReply::text(200, "{}");
  slow.delay = 4s;
  portal.set_reply("POST", "/api/desktop/sync", slow);
  // The location look-up goes to a service elsewhere: through this proxy it stays here.
  proxy.set_fallback(ScriptedReply::json(200, {{"city", "Oslo"}, {"country", "Norway"}}));
  const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {"PORTAL_URL", portal.url()}, {"SUPABASE_URL", backend.url()}, {"http_proxy", proxy.url()}};

  Session s;
  ASSERT_TRUE(testing::seed_week(s.program.database(), 4));
  store_login(s.program, /*with_token=*/true);
  ASSERT_TRUE(s.program.start(env)) << s.program.log();
  const json first = first_activities_sent(portal, 0, 60s);
  ASSERT_TRUE(first.is_array()) << s.program.log();
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(kill(s.program.pid(), SIGKILL), 0);
  s.program.stop();

  const size_t before = portal.request_count();
  ASSERT_TRUE(s.program.start(env)) << s.program.log();
  const json again = first_activities_sent(portal, before, 60s);
  ASSERT_TRUE(again.is_array()) << s.program.log();
  s.program.stop();

  ASSERT_GE(first.size(), 4u);
  for (const json& sent : first) {
    SCOPED_TRACE(sent.dump());
    // The title went sealed (base64), not as the seeded text.
    ASSERT_TRUE(sent["window_title"].is_string());
    const std::string title = sent["window_title"].get<std::string>();
    EXPECT_TRUE(title.find(' ') == std::string::npos && title != "design-notes.pdf") << title;
    const auto same_row = std::find_if(again.begin(), again.end(), [&](const json& a) {
      return a.value("synced_from_local_id", -1) == sent.value("synced_from_local_id", -2);
    });
    ASSERT_NE(same_row, again.end());
    EXPECT_EQ(same_row->dump(), sent.dump());
  }
}

// PORTAL_URL and SUPABASE_URL written with a trailing "/", as users copy them: a restored session
// reads the key and settings, syncs and deletes a row remotely, every request to the path itself,
// none to "//...".
TEST(SessionE2E, AddressesEndingInASlashReachTheSamePaths) {
  ScriptedServer portal, backend, proxy;
  script_portal(portal, R"({"screenshots_enabled":false})");
  proxy.set_fallback(ScriptedReply::json(200, {{"city", "Oslo"}, {"country", "Norway"}}));
  Session s;
  ASSERT_TRUE(testing::seed_week(s.program.database(), 3));
  store_login(s.program, /*with_token=*/true);
  ASSERT_TRUE(s.program.start({{"PORTAL_URL", portal.url() + "/"},
                               {"SUPABASE_URL", backend.url() + "/"},
                               {"http_proxy", proxy.url()}}))
      << s.program.log();
  ASSERT_TRUE(first_activities_sent(portal, 0, 60s).is_array()) << s.program.log();
  ASSERT_TRUE(s.program.wait_until("!!document.querySelector('.account-email-header')", 30s))
      << s.program.log();
  EXPECT_EQ(s.call("delete_activity", {{"id", 1}}),
            json({{"ok", true}, {"value", "Activity 1 deleted"}}))
      << s.program.log();
  ASSERT_TRUE(backend.wait_for_requests(1, 20s)) << s.program.log();
  s.program.stop();

  const auto seen = [](const ScriptedServer& server) {
    std::set<std::string> paths;
    for (const auto& r : server.requests()) {
      EXPECT_FALSE(r.target.starts_with("//")) << r.method << " " << r.target;
      paths.insert(r.method + " " + r.path);
    }
    return paths;
  };
  const std::set<std::string> to_portal = seen(portal);
  for (const char* expected :
       {"GET /api/encryption-keys", "GET /api/desktop/settings", "POST /api/desktop/sync"})
    EXPECT_TRUE(to_portal.contains(expected)) << expected;
  EXPECT_TRUE(seen(backend).contains("DELETE /rest/v1/activities"));
  const auto looked_up = proxy.requests();
  ASSERT_FALSE(looked_up.empty());
  EXPECT_TRUE(looked_up[0].target.ends_with("/json/")) << looked_up[0].target;
  EXPECT_EQ(looked_up[0].target.find("//json"), std::string::npos) << looked_up[0].target;
}

}  // namespace
}  // namespace zarno
