#include "api/portal_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "encryption/credentials.h"
#include "fixtures/home_dir.h"
#include "fixtures/scripted_server.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::ScriptedReply;
using testing::ScriptedServer;
using testing::TempHome;

constexpr const char* kAnalyze = "/api/ai/analyze-screenshot";
constexpr const char* kRefresh = "/api/auth/refresh-token";

nlohmann::json analysis_reply(const std::string& task) {
  return {{"success", true},
          {"analysis",
           {{"detected_task", task},
            {"extracted_text", "text"},
            {"topics", {"a"}},
            {"category", "Development"},
            {"sentiment", "neutral"},
            {"confidence", 0.5}}}};
}

std::vector<ScreenshotForAnalysis> shots(size_t n) {
  std::vector<ScreenshotForAnalysis> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(
        {"img" + std::to_string(i), "title " + std::to_string(i), "app" + std::to_string(i)});
  return out;
}

TEST(PortalAddresses, PortalUrlThenViteThenTheBuiltInAddress) {
  const std::string builtin = builtin_portal_url();
  struct Case {
    const char* portal;
    const char* vite;
    std::string rule_b;
    std::string rule_a;
  };
  const Case cases[] = {
      {nullptr, "https://vite.example", "https://vite.example", builtin},
      {"https://p.example/", "https://vite.example", "https://p.example/", "https://p.example/"},
      {"", "https://vite.example", "https://vite.example", builtin},
      {"\xff\xfe", "https://vite.example", "https://vite.example", builtin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portal ? c.portal : "unset");
    ScopedEnv portal("PORTAL_URL", c.portal);
    ScopedEnv vite("VITE_PORTAL_URL", c.vite);
    EXPECT_EQ(portal_base_url().value_or("<refused>"), c.rule_b);
    if (!c.rule_a.empty()) {
      EXPECT_EQ(dev_portal_base_url().value_or("<refused>"), c.rule_a);
    }
  }
}

// A build without a built-in address has no fallback: the error names the setting to change.
TEST(PortalAddresses, WithNoAddressAtAllTheErrorNamesPortalUrl) {
  if (!builtin_portal_url().empty()) GTEST_SKIP() << "this build has a built-in portal address";
  ScopedEnv portal("PORTAL_URL", nullptr);
  ScopedEnv vite("VITE_PORTAL_URL", nullptr);
  const std::string expected = "No portal address: set PORTAL_URL to the portal's https:// address";
  EXPECT_EQ(portal_base_url().error(), expected);
  EXPECT_EQ(dev_portal_base_url().error(), expected);
  ScopedEnv empty("PORTAL_URL", "");
  EXPECT_EQ(dev_portal_base_url().error(), expected);
}

// The check reads an address with libcurl's URL parser, the one the request is sent with, so no
// spelling makes the two disagree about the scheme or the host.
TEST(PortalAddresses, PlainHttpOnlyToThisComputer) {
  for (const char* allowed :
       {"https://portal.example", "HTTPS://portal.example:8443/x", "https:/portal.example",
        "http://localhost:3000", "http://LOCALHOST", "http://127.0.0.1:9/", "http://127.8.9.10",
        "http://[::1]:3000/", "http://[0:0:0:0:0:0:0:1]:3000", "http://[::1%25lo]:3000",
        "http://user:pw@127.0.0.1:5/p?q#f", "http://127.1:3000", "http://0x7f000001/",
        // userinfo "evil.example\": the request goes to 127.0.0.1
        "http://evil.example\\@127.0.0.1"}) {
    EXPECT_TRUE(check_portal_address(allowed).ok()) << allowed;
  }
  const std::pair<const char*, const char*> refused[] = {
      {"http://portal.example", "portal.example"},
      {"HTTP://portal.example:80/api", "portal.example"},
      {"http:/evil.example", "evil.example"},  // one slash
      {"hTTp:/evil.example", "evil.example"},
      {"http:///evil.example", "evil.example"},
      {"http://127.0.0.1.example.com/", "127.0.0.1.example.com"},
      {"http://localhost.example.com", "localhost.example.com"},
      {"http://localhost%2eevil.example", "localhost.evil.example"},
      {"http://127.0.0.1@evil.example/", "evil.example"},
      {"http://localhost:3000@evil.example", "evil.example"},
      {"http://[::1]@evil.example", "evil.example"},
      {"http://127.0.0.1:3000\\@evil.example/x", "evil.example"},
      {"http://10.0.0.1:3000", "10.0.0.1"},
      {"http://[::2]/", "[::2]"},
      {"http://[::ffff:127.0.0.1]/", "[::ffff:127.0.0.1]"},
      {"http://1270.0.0.1/", "1270.0.0.1"},
      {"http://l\xd0\xbe" "calhost", "l\xd0\xbe" "calhost"},  // a Cyrillic "o"
      {"http://\xef\xbd\x8c\xef\xbd\x8f\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8c\xef\xbd\x88\xef\xbd\x8f"
       "\xef\xbd\x93\xef\xbd\x94",  // full-width "localhost"
       "\xef\xbd\x8c\xef\xbd\x8f\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8c\xef\xbd\x88\xef\xbd\x8f"
       "\xef\xbd\x93\xef\xbd\x94"},
  };
  for (const auto& [address, host] : refused) {
    EXPECT_EQ(check_portal_address(address).error(),
              fmt::format("Refusing plain http to {}: set PORTAL_URL to an https:// address", host))
        << address;
  }
  const std::pair<const char*, const char*> unreadable[] = {
      {"http:\\\\evil.example", "Invalid URL in PORTAL_URL: "},
      {"http://127.0.0.1\\.evil.example", "Invalid URL in PORTAL_URL: "},
      {"http://", "Invalid URL in PORTAL_URL: "},
      {"localhost:3000", "Invalid URL in PORTAL_URL: "},
      {"ftp://127.0.0.1/", "Refusing ftp to 127.0.0.1: set PORTAL_URL to an https:// address"},
  };
  for (const auto& [address, error] : unreadable) {
    EXPECT_TRUE(check_portal_address(address).error().starts_with(error))
        << address << ": " << check_portal_address(address).error();
  }
  ScopedEnv portal("PORTAL_URL", "http:/portal.example");
  EXPECT_TRUE(portal_base_url().error().starts_with("Refusing plain http to portal.example"));
  EXPECT_TRUE(dev_portal_base_url().error().starts_with("Refusing plain http to portal.example"));
}

TEST(PortalRecords, RefreshReplyReader) {
  auto ok = parse_refresh_response(R"({"expires_in":3600,"access_token":"a","refresh_token":"r"})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->access_token, "a");
  EXPECT_EQ(ok->refresh_token, "r");
  const std::pair<const char*, const char*> bad[] = {
      {R"({"access_token":"a"})", "missing field `refresh_token`"},
      {R"({"access_token":null,"refresh_token":"r"})", "invalid type: null, expected a string"},
      {R"({"access_token":"a","access_token":"b","refresh_token":"r"})",
       "duplicate field `access_token`"},
      {R"(["a"])", "struct RefreshResponse"},
      {"true", "expected struct RefreshResponse"},
      {R"({"access_token":"a","refresh_token":"r"}x)", "trailing characters"},
  };
  for (const auto& [body, part] : bad) {
    auto r = parse_refresh_response(body);
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_NE(r.error().find(part), std::string::npos) << body << " -> " << r.error();
  }
}

class Portal : public ::testing::Test {
 protected:
  TempHome home_;
  ScriptedServer server_;
  console::Capture capture_;
};

TEST_F(Portal, CreateChoosesTheModeFromTheCredentialsFile) {
  auto token = PortalClient::create(server_.url(), "acc", "ref");
  EXPECT_FALSE(token.api_key.has_value());
  EXPECT_EQ(token.auth_header().name, "Authorization");
  EXPECT_EQ(capture_.out_lines(),
            std::vector<std::string>{"🌐 Initializing Portal API client: " + server_.url()});

  ASSERT_TRUE(save_credentials("the-key", "u", "e", std::nullopt, std::nullopt).ok());
  auto keyed = PortalClient::create(server_.url(), "acc", "ref");
  EXPECT_EQ(keyed.api_key, "the-key");
  EXPECT_EQ(keyed.auth_header().name, "X-API-Key");

  capture_.clear();
  auto explicit_key = PortalClient::with_api_key(server_.url() + "/", "k2");
  EXPECT_EQ(explicit_key.access_token, "");
  EXPECT_FALSE(explicit_key.refresh_token.has_value());
  EXPECT_EQ(capture_.out_lines(),
            std::vector<std::string>{
                "🌐 Initializing Portal API client (API key auth): " + server_.url() + "/"});
}

TEST_F(Portal, PrintedAddressesCarryNoUserInformation) {
  const std::string host = server_.url().substr(std::string("http://").size());
  (void)PortalClient::create("http://user:secret@" + host + "/", "acc", "ref");
  (void)PortalClient::with_api_key("http://user:secret@" + host, "k2");
  EXPECT_EQ(capture_.out_lines(),
            (std::vector<std::string>{
                "🌐 Initializing Portal API client: http://" + host + "/",
                "🌐 Initializing Portal API client (API key auth): http://" + host}));
}

TEST_F(Portal, AnalysisInBothModesSendsTheFirstScreenshotOnly) {
  server_.reply("POST", kAnalyze, ScriptedReply::json(200, analysis_reply("Coding")));

  auto keyed = PortalClient::with_api_key(server_.url(), "k-1");
  auto r = analyze_screenshots(keyed, shots(5));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->detected_task, "Coding");
  EXPECT_EQ(r->category, "Development");

  // A base address ending in "/" still gives one "/" before the path.
  auto token = PortalClient::create(server_.url() + "/", "tok-1", std::nullopt);
  ASSERT_TRUE(analyze_screenshots(token, shots(1)).ok());

  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, kAnalyze);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("X-API-Key"), "k-1");
  EXPECT_FALSE(reqs[0].has_header("Authorization"));
  EXPECT_EQ(reqs[0].body,
            R"({"screenshot_base64":"aW1nMA==","app_name":"app0","window_title":"title 0"})");
  EXPECT_EQ(reqs[1].target, kAnalyze);
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok-1");
  EXPECT_FALSE(reqs[1].has_header("X-API-Key"));

  const auto out = capture_.out_lines();
  EXPECT_NE(
      std::find(out.begin(), out.end(), "🤖 Sending 5 screenshots to portal for analysis..."),
      out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), "✅ Portal analysis complete: Coding"), out.end());
}

TEST_F(Portal, EmptyListAndApiKeyFailures) {
  auto keyed = PortalClient::with_api_key(server_.url(), "k");
  capture_.clear();
  auto empty = analyze_screenshots(keyed, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "No screenshots provided");
  EXPECT_EQ(capture_.out_lines(),
            std::vector<std::string>{"🤖 Sending 0 screenshots to portal for analysis..."});

  // API-key mode never refreshes.
  server_.reply("POST", kAnalyze, ScriptedReply::text(401, "Invalid API key"));
  auto r = analyze_screenshots(keyed, shots(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Portal API error (401 Unauthorized): Invalid API key");
  EXPECT_EQ(server_.request_count(), 1u);
  for (const auto& line : capture_.out_lines())
    EXPECT_EQ(line.find("Token expired"), std::string::npos);

  // A 2xx body that is not an analysis reply is a decode error.
  server_.set_reply("POST", kAnalyze, ScriptedReply::json(200, {{"success", true}}));
  r = analyze_screenshots(keyed, shots(1));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("missing field `analysis`"), std::string::npos) << r.error();
}

TEST_F(Portal, RefreshAndRetrySequence) {
  ASSERT_TRUE(save_session("acc-1", "ref-1", "u", "e").ok());  // token mode: no stored API key
  server_.reply("POST", kAnalyze, ScriptedReply::text(401, "expired"));
  server_.reply("POST", kAnalyze, ScriptedReply::json(200, analysis_reply("After refresh")));
  server_.reply(
      "POST", kRefresh,
      ScriptedReply::json(
          200, {{"access_token", "acc-2"}, {"refresh_token", "ref-2"}, {"expires_in", 3600}}));
  auto client = PortalClient::create(server_.url(), "acc-1", "ref-1");
  capture_.clear();
  auto r = analyze_screenshots(client, shots(2));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->detected_task, "After refresh");
  EXPECT_EQ(client.access_token, "acc-2");
  EXPECT_EQ(client.refresh_token, "ref-2");

  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer acc-1");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].target, kRefresh);
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[1].has_header("Authorization"));
  EXPECT_FALSE(reqs[1].has_header("X-API-Key"));
  EXPECT_EQ(reqs[1].body, R"({"refresh_token":"ref-1"})");
  EXPECT_EQ(reqs[2].header("Authorization"), "Bearer acc-2");
  EXPECT_EQ(reqs[2].body, reqs[0].body);

  auto stored = load_credentials();
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->access_token, "acc-2");
  EXPECT_EQ(stored->refresh_token, "ref-2");
  EXPECT_EQ(capture_.out_lines(),
            (std::vector<std::string>{"🤖 Sending 2 screenshots to portal for analysis...",
                                      "⚠️ Token expired, refreshing and retrying...",
                                      "💾 Refreshed tokens saved to disk",
                                      "✅ Portal analysis complete: After refresh"}));
  for (const auto& line : capture_.out_lines()) {
    EXPECT_EQ(line.find("acc-"), std::string::npos);
    EXPECT_EQ(line.find("ref-"), std::string::npos);
  }
}

TEST_F(Portal, RefreshFailures) {
  struct Case {
    const char* name;
    int analyze_status;
    std::string analyze_body;
    std::optional<std::string> refresh_token;
    std::optional<ScriptedReply> refresh_reply;
    std::string printed;  // the "❌ Token refresh failed: {}" cause
  };
  const Case cases[] = {
      {"no refresh token", 401, "expired", std::nullopt, std::nullopt,
       "No refresh token available"},
      {"refresh refused", 401, "expired", "r", ScriptedReply::text(400, "bad token"),
       "Token refresh failed (400 Bad Request): bad token"},
      {"403 with Unauthorized in body", 403, R"({"error":"Unauthorized"})", "r",
       ScriptedReply::text(500, "down"), "Token refresh failed (500 Internal Server Error): down"},
      {"refresh reply not a record", 401, "x", "r",
       ScriptedReply::json(200, {{"access_token", "a"}}),
       "error decoding response body: missing field `refresh_token` at line 1 column 20"},
  };
  for (const auto& c : cases) {
    ScriptedServer server;
    server.reply("POST", kAnalyze, ScriptedReply::text(c.analyze_status, c.analyze_body));
    if (c.refresh_reply) server.reply("POST", kRefresh, *c.refresh_reply);
    auto client = PortalClient::create(server.url(), "a", c.refresh_token);
    capture_.clear();
    auto r = analyze_screenshots(client, shots(1));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), "Token expired and refresh failed. Please re-login.") << c.name;
    const auto out = capture_.out_lines();
    ASSERT_GE(out.size(), 2u) << c.name;
    EXPECT_EQ(out[out.size() - 2], "⚠️ Token expired, refreshing and retrying...") << c.name;
    EXPECT_EQ(out.back(), "❌ Token refresh failed: " + c.printed) << c.name;
    EXPECT_EQ(server.request_count(), c.refresh_reply ? 2u : 1u) << c.name;
  }
}

TEST_F(Portal, NoRefreshForOtherFailures) {
  // A refused status without "401" or "Unauthorized", and a connection error whose text holds
  // "401", are passed on unchanged.
  server_.reply("POST", kAnalyze, ScriptedReply::text(500, "boom"));
  auto client = PortalClient::create(server_.url(), "a", "r");
  auto r = analyze_screenshots(client, shots(1));
  EXPECT_EQ(r.error(), "Portal API error (500 Internal Server Error): boom");
  EXPECT_EQ(server_.request_count(), 1u);

  auto unreachable = PortalClient::create(testing::unused_local_url() + "/x401", "a", "r");
  r = analyze_screenshots(unreachable, shots(1));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("401"), std::string::npos);
  EXPECT_NE(r.error().find("error sending request"), std::string::npos) << r.error();
  for (const auto& line : capture_.out_lines())
    EXPECT_EQ(line.find("Token expired"), std::string::npos);
}

TEST_F(Portal, SecondUnauthorizedAfterRefreshIsReturnedWithoutAnotherRefresh) {
  server_.reply("POST", kAnalyze, ScriptedReply::text(401, "first"));
  server_.reply("POST", kAnalyze, ScriptedReply::text(401, "second"));
  server_.reply("POST", kRefresh,
                ScriptedReply::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}}));
  auto client = PortalClient::create(server_.url(), "a1", "r1");
  auto r = analyze_screenshots(client, shots(1));
  EXPECT_EQ(r.error(), "Portal API error (401 Unauthorized): second");
  EXPECT_EQ(server_.request_count(), 3u);
}

// A refresh still waiting for the portal when the user logs out, or when another account logs
// in, answers afterwards: its tokens stay in the client and never reach the stored login.
TEST_F(Portal, ARefreshOvertakenByALogoutOrAnotherLoginStoresNothing) {
  using namespace std::chrono_literals;
  const std::optional<std::string> meanwhile[] = {
      std::nullopt, R"({"api_key":null,"refresh_token":"other-rt","user_id":"other"})"};
  for (const auto& after : meanwhile) {
    SCOPED_TRACE(after ? "another login" : "a logout");
    ScriptedServer server;
    ASSERT_TRUE(save_session("a1", "r1", "u", "e").ok());
    ScriptedReply late = ScriptedReply::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}});
    late.delay = 500ms;
    server.reply("POST", kRefresh, late);
    auto client = PortalClient::create(server.url(), "a1", "r1");
    capture_.clear();
    Status refreshed = Error{"not run"};
    std::thread refresh([&] { refreshed = refresh_portal_token(client); });
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    ASSERT_TRUE(delete_credentials().ok());
    if (after) home_.write(".zarno_credentials.json", *after);
    refresh.join();

    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    EXPECT_EQ(client.refresh_token, "r2");
    if (after) {
      EXPECT_EQ(home_.read(home_.credentials()), *after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(home_.credentials()));
      EXPECT_FALSE(has_credentials());
    }
    EXPECT_EQ(capture_.err_lines(),
              std::vector<std::string>{std::string("⚠️ Failed to persist refreshed tokens: ") +
                                       kStoredLoginChanged});
    (void)delete_credentials();
  }
}

TEST_F(Portal, FailedTokenStoreStillRetries) {
  // The credentials path is a folder: the refresh cannot be stored.
  std::filesystem::create_directory(home_.credentials());
  server_.reply("POST", kAnalyze, ScriptedReply::text(401, "expired"));
  server_.reply("POST", kAnalyze, ScriptedReply::json(200, analysis_reply("Done")));
  server_.reply("POST", kRefresh,
                ScriptedReply::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}}));
  auto client = PortalClient::create(server_.url(), "a1", "r1");
  auto r = analyze_screenshots(client, shots(1));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto err = capture_.err_lines();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(err[0].starts_with("⚠️ Failed to persist refreshed tokens: ")) << err[0];
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer a2");
}

TEST_F(Portal, HungPortalFailsWithinTheUploadLimit) {
  ScriptedReply slow = ScriptedReply::json(200, analysis_reply("late"));
  slow.delay = 10s;
  server_.reply("POST", kAnalyze, slow);
  auto client = PortalClient::with_api_key(server_.url(), "k");
  client.http_client = http::HttpClient(http::ClientOptions{.upload_timeout = 300ms});
  const auto start = std::chrono::steady_clock::now();
  auto r = analyze_screenshots(client, shots(1));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace zarno
