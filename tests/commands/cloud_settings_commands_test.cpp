#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "encryption/credentials.h"
#include "fixtures/parked_tasks.h"
#include "fixtures/portal_command_world.h"
#include "screenshot/screenshot_capture.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScopedEnv;
using testing::ScriptedReply;

constexpr const char* kSettings = "/api/desktop/settings";

class CloudSettingsCommands : public ::testing::Test, protected testing::PortalCommandWorld {
 protected:
  void SetUp() override {
    commands::register_cloud_settings_commands(harness.registry, cs.services);
  }
  void TearDown() override {
    cs.state.screenshot_loop_running->set(false);
    EXPECT_TRUE(testing::wake_until_background_threads_end(*cs.clock, cs.threads_before));
  }

  std::string setting(const std::string& key) {
    auto value = cs.state.db->lock()->get_setting(key);
    return value.ok() && value->has_value() ? **value : "<none>";
  }
  bool loop_flag() { return cs.state.screenshot_loop_running->get(); }
  bool capture_enabled() {
    return cs.state.screen_capture->with([](ScreenshotCapture& c) { return c.enabled; });
  }
  uint64_t screenshot_tasks_started() { return cs.state.generations.screenshots->current(); }
};

TEST_F(CloudSettingsCommands, WithoutAnApiKeyNothingIsSent) {
  for (bool with_tokens_only : {false, true}) {
    if (with_tokens_only) {
      ASSERT_TRUE(save_session("acc", "ref", "user-1", "a@b.c").ok());
    }
    EXPECT_EQ(harness.call("fetch_cloud_settings").error(), "No API key available");
    EXPECT_EQ(harness.call("sync_setting_to_cloud", {{"key", "anything"}, {"value", "1"}}).error(),
              "No API key available");
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(setting("screenshots_enabled"), "<none>");
}

TEST_F(CloudSettingsCommands, FetchStoresTheSettingsStartsScreenshotsAndAnswersTheRecord) {
  store_api_key();
  cs.state.screen_capture->with(
      [&](ScreenshotCapture& c) { c.last_capture = cs.clock->now_mono(); });
  server.reply("GET", kSettings,
               ScriptedReply::text(200,
                                   R"({"user_role":"admin","idle_threshold_seconds":600,)"
                                   R"("screenshots_enabled":true,"theme":"dark"})",
                                   "application/json"));
  ScopedEnv slashes("PORTAL_URL", (server.url() + "//").c_str());

  auto a = harness.call("fetch_cloud_settings");
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(a.value,
            R"({"idle_threshold_seconds":600,"screenshots_enabled":true,"user_role":"admin"})");

  ASSERT_EQ(server.request_count(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, kSettings);
  EXPECT_EQ(request.header("X-API-Key"), "key-1");
  EXPECT_FALSE(request.has_header("Authorization"));
  EXPECT_EQ(request.body, "");

  EXPECT_EQ(setting("idle_threshold_seconds"), "600");
  EXPECT_EQ(setting("screenshots_enabled"), "true");
  EXPECT_TRUE(loop_flag());
  EXPECT_TRUE(capture_enabled());
  EXPECT_FALSE(cs.state.screen_capture->with([](ScreenshotCapture& c) { return c.last_capture; }));
  EXPECT_EQ(screenshot_tasks_started(), 1u);
  const std::vector<std::string> out = console.out_lines();
  const std::vector<std::string> expected = {
      "☁️ fetch_cloud_settings called",
      R"(☁️ Portal settings response: {"user_role":"admin","idle_threshold_seconds":600,)"
      R"("screenshots_enabled":true,"theme":"dark"})",
      R"(☁️ fetch_cloud_settings: role="admin", screenshots_enabled=true)",
      "📸 Cloud says screenshots ON, loop is_running=false",
      "📸 Screenshots enabled by cloud setting",
  };
  ASSERT_GE(out.size(), expected.size());
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line;
  }
}

TEST_F(CloudSettingsCommands, AnEmptyObjectGivesTheDefaults) {
  store_api_key();
  server.reply("GET", kSettings, ScriptedReply::json(200, json::object()));
  auto a = harness.call("fetch_cloud_settings");
  EXPECT_EQ(a.value,
            R"({"idle_threshold_seconds":300,"screenshots_enabled":true,"user_role":null})");
  EXPECT_EQ(setting("idle_threshold_seconds"), "300");
  EXPECT_EQ(setting("screenshots_enabled"), "true");
  EXPECT_EQ(screenshot_tasks_started(), 1u);
  EXPECT_EQ(console.out_lines()[2],
            "☁️ fetch_cloud_settings: role=None, screenshots_enabled=true");
}

TEST_F(CloudSettingsCommands, CloudOnWhileTheLoopRunsChangesNothingMore) {
  store_api_key();
  cs.state.screenshot_loop_running->set(true);
  server.reply("GET", kSettings, ScriptedReply::json(200, {{"screenshots_enabled", true}}));
  ASSERT_TRUE(harness.call("fetch_cloud_settings").ok);
  EXPECT_FALSE(capture_enabled()) << "the capture state is not touched";
  EXPECT_EQ(screenshot_tasks_started(), 0u);
  EXPECT_EQ(console.out_lines().back(), "📸 Cloud says screenshots ON, loop is_running=true");
}

TEST_F(CloudSettingsCommands, CloudOffClearsBothFlagsWhetherOrNotATaskRuns) {
  store_api_key();
  server.reply("GET", kSettings,
               ScriptedReply::json(200, {{"screenshots_enabled", false},
                                         {"idle_threshold_seconds", -20},
                                         {"user_role", nullptr}}));
  for (bool running : {false, true}) {
    cs.state.screenshot_loop_running->set(running);
    cs.state.screen_capture->with([&](ScreenshotCapture& c) { c.enabled = running; });
    auto a = harness.call("fetch_cloud_settings");
    EXPECT_EQ(a.value,
              R"({"idle_threshold_seconds":300,"screenshots_enabled":false,"user_role":null})");
    EXPECT_FALSE(loop_flag());
    EXPECT_FALSE(capture_enabled());
    EXPECT_EQ(console.out_lines().back(), "📸 Screenshots disabled by cloud setting");
  }
  EXPECT_EQ(setting("idle_threshold_seconds"), "<none>") << "under the floor: not stored";
  EXPECT_EQ(setting("screenshots_enabled"), "false");
  EXPECT_EQ(screenshot_tasks_started(), 0u);
}

// The floor of set_idle_threshold holds for the portal's value too: one line, the stored value
// kept and answered.
TEST_F(CloudSettingsCommands, AnIdleThresholdUnderTheFloorKeepsTheStoredOne) {
  store_api_key();
  ASSERT_TRUE(cs.state.db->lock()->set_setting("idle_threshold_seconds", "600").ok());
  struct Case {
    int seconds;
    std::string stored;
  };
  for (const Case& c : std::vector<Case>{{0, "600"}, {-5, "600"}, {59, "600"}, {60, "60"}}) {
    SCOPED_TRACE(c.seconds);
    console.clear();
    server.set_reply("GET", kSettings,
                     ScriptedReply::json(200, {{"idle_threshold_seconds", c.seconds},
                                               {"screenshots_enabled", false}}));
    auto a = harness.call("fetch_cloud_settings");
    ASSERT_TRUE(a.ok) << a.error();
    EXPECT_EQ(json::parse(a.value.get<std::string>())["idle_threshold_seconds"],
              std::stoi(c.stored));
    EXPECT_EQ(setting("idle_threshold_seconds"), c.stored);
    if (c.seconds < 60) {
      EXPECT_EQ(
          console.err_lines(),
          std::vector<std::string>{fmt::format(
              "⚠️ Invalid idle threshold from cloud: {}s (minimum: 60s), keeping the stored "
              "value",
              c.seconds)});
    } else {
      EXPECT_TRUE(console.err_lines().empty());
    }
  }
}

TEST_F(CloudSettingsCommands, RefusedUnreadableAndUnreachableRepliesChangeNothing) {
  store_api_key();
  struct Case {
    ScriptedReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {ScriptedReply::text(500, "boom"), "Settings API error (500 Internal Server Error): boom"},
      {ScriptedReply::text(404, ""), "Settings API error (404 Not Found): "},
      {ScriptedReply::text(429, "slow down"),
       "Settings API error (429 Too Many Requests): slow down"},
      {ScriptedReply::json(200, "settings"), "Failed to parse settings: "},
      {ScriptedReply::json(200, {{"idle_threshold_seconds", "600"}}), "Failed to parse settings: "},
      {ScriptedReply::text(200, "not json"), "Failed to parse settings: "},
      {ScriptedReply::text(200, "[]"), "Failed to parse settings: "},
      {ScriptedReply::text(200, " [600, true]"), "Failed to parse settings: "},
      {ScriptedReply::text(200, R"({"idle_threshold_seconds":1e400})"),
       "Failed to parse settings: "},
      // A body no real reply reaches is refused whole; a long error body is cut at 1 KB.
      {ScriptedReply::text(200, std::string(5u << 20, ' ') + "{}"),
       "Failed to fetch settings: error reading response body from"},
      {ScriptedReply::text(400, std::string(3u << 20, 'x')),
       "Settings API error (400 Bad Request): " + std::string(1024, 'x') +
           "… [cut: 3145728 bytes in all]"},
  };
  // Each failed poll, whatever the status or cause, says so on standard error once.
  const auto fails_with_its_line = [&] {
    console.clear();
    auto a = harness.call("fetch_cloud_settings");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(console.err_lines(), std::vector<std::string>{"❌ " + a.error()});
    return a.error();
  };
  for (const Case& c : cases) {
    server.set_reply("GET", kSettings, c.reply);
    const std::string error = fails_with_its_line();
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    if (c.error.starts_with("Failed to parse")) {
      EXPECT_GT(error.size(), c.error.size()) << "the reader's text follows";
    }
  }
  ScopedEnv nobody("PORTAL_URL", testing::unused_local_url().c_str());
  EXPECT_TRUE(fails_with_its_line().starts_with("Failed to fetch settings: "));
  ScopedEnv bad("PORTAL_URL", "not a url");
  EXPECT_TRUE(fails_with_its_line().starts_with("Failed to fetch settings: "));

  EXPECT_EQ(setting("screenshots_enabled"), "<none>");
  EXPECT_FALSE(loop_flag());
  EXPECT_EQ(screenshot_tasks_started(), 0u);
}

// The organisation's policy holds while the portal cannot be reached: the last one read for this
// user is applied and answered. Another user, for whom none was read, gets the failure and
// nothing is switched on.
TEST_F(CloudSettingsCommands, TheLastPolicyReadForTheUserHoldsWhileThePortalIsOutOfReach) {
  store_api_key();
  cs.state.session_user_id->set("user-1");
  const std::string off = R"({"idle_threshold_seconds":600,"screenshots_enabled":false,"user_role":"member"})";
  server.set_reply("GET", kSettings, ScriptedReply::text(200, off, "application/json"));
  ASSERT_EQ(harness.call("fetch_cloud_settings").value, off);

  // The user switches screenshots on by hand, then the portal goes away.
  cs.state.screenshot_loop_running->set(true);
  cs.state.screen_capture->with([](ScreenshotCapture& c) { c.enabled = true; });
  (void)cs.state.db->lock()->set_setting("idle_threshold_seconds", "300");
  for (const ScriptedReply& down :
       {ScriptedReply::text(503, "unavailable"), ScriptedReply::text(502, "bad gateway")}) {
    server.set_reply("GET", kSettings, down);
    console.clear();
    auto a = harness.call("fetch_cloud_settings");
    ASSERT_TRUE(a.ok) << a.error();
    EXPECT_EQ(a.value, off);
    ASSERT_EQ(console.err_lines().size(), 1u);  // the outage, said once
    EXPECT_TRUE(
        console.err_lines()[0].ends_with(": the organisation's last settings for this user hold"))
        << console.err_lines()[0];
    EXPECT_FALSE(loop_flag());
    EXPECT_FALSE(capture_enabled());
    EXPECT_EQ(setting("idle_threshold_seconds"), "600");
  }
  {
    ScopedEnv nobody("PORTAL_URL", testing::unused_local_url().c_str());
    auto a = harness.call("fetch_cloud_settings");
    ASSERT_TRUE(a.ok) << a.error();
    EXPECT_EQ(a.value, off);
  }
  // A refusal is no outage: it stays an error.
  server.set_reply("GET", kSettings, ScriptedReply::text(401, "Invalid API key"));
  EXPECT_FALSE(harness.call("fetch_cloud_settings").ok);

  cs.state.session_user_id->set("user-2");
  ScopedEnv nobody("PORTAL_URL", testing::unused_local_url().c_str());
  EXPECT_TRUE(
      harness.call("fetch_cloud_settings").error().starts_with("Failed to fetch settings: "));
  EXPECT_FALSE(loop_flag());
}

TEST_F(CloudSettingsCommands, AFailedSettingsWriteStillSwitchesAndAnswers) {
  store_api_key();
  cs.probe().exec("DROP TABLE settings");
  server.reply("GET", kSettings, ScriptedReply::json(200, {{"screenshots_enabled", true}}));
  auto a = harness.call("fetch_cloud_settings");
  EXPECT_TRUE(a.ok) << a.error();
  std::vector<std::string> errors;
  for (const std::string& line : console.err_lines()) {
    if (line.starts_with("Failed to update")) errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("Failed to update idle threshold: ")) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("Failed to update screenshots_enabled: ")) << errors[1];
  EXPECT_TRUE(loop_flag());
  EXPECT_EQ(screenshot_tasks_started(), 1u);
}

TEST_F(CloudSettingsCommands, SyncSendsOneMemberChosenByTheExactKey) {
  store_api_key();
  server.reply("PATCH", kSettings, ScriptedReply::text(204, "", ""));
  struct Case {
    std::string key;
    std::string value;
    std::string body;
  };
  const Case cases[] = {
      {"screenshots_enabled", "true", R"({"screenshots_enabled":true})"},
      {"screenshots_enabled", "TRUE", R"({"screenshots_enabled":false})"},
      {"screenshots_enabled", "1", R"({"screenshots_enabled":false})"},
      {"screenshots_enabled", "", R"({"screenshots_enabled":false})"},
      {"idle_threshold_seconds", "600", R"({"idle_threshold_seconds":600})"},
      {"idle_threshold_seconds", "+600", R"({"idle_threshold_seconds":600})"},
      {"idle_threshold_seconds", "-5", R"({"idle_threshold_seconds":-5})"},
      {"idle_threshold_seconds", "2147483647", R"({"idle_threshold_seconds":2147483647})"},
      {"idle_threshold_seconds", "2147483648", R"({"idle_threshold_seconds":300})"},
      {"idle_threshold_seconds", "abc", R"({"idle_threshold_seconds":300})"},
      {"idle_threshold_seconds", "", R"({"idle_threshold_seconds":300})"},
      {"idle_threshold_seconds", " 600", R"({"idle_threshold_seconds":300})"},
      {"idle_threshold_seconds", "60.5", R"({"idle_threshold_seconds":300})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    server.clear_requests();
    console.clear();
    auto a = harness.call("sync_setting_to_cloud", {{"key", c.key}, {"value", c.value}});
    ASSERT_TRUE(a.ok) << a.error();
    EXPECT_TRUE(a.value.is_null());
    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.target, kSettings);
    EXPECT_EQ(request.header("X-API-Key"), "key-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(
        console.out_lines(),
        std::vector<std::string>{"☁️ Setting synced to portal: " + c.key + " = " + c.value});
  }
  EXPECT_EQ(setting("screenshots_enabled"), "<none>") << "nothing local changes";
}

TEST_F(CloudSettingsCommands, SyncRefusesOtherKeysAndReportsPortalFailures) {
  store_api_key();
  EXPECT_EQ(
      harness.call("sync_setting_to_cloud", {{"key", "Screenshots_enabled"}, {"value", "true"}})
          .error(),
      "Unknown setting key: Screenshots_enabled");
  EXPECT_EQ(server.request_count(), 0u);

  server.reply("PATCH", kSettings, ScriptedReply::text(403, "nope"));
  EXPECT_EQ(
      harness.call("sync_setting_to_cloud", {{"key", "screenshots_enabled"}, {"value", "true"}})
          .error(),
      "Settings sync error (403 Forbidden): nope");
  ScopedEnv nobody("PORTAL_URL", testing::unused_local_url().c_str());
  EXPECT_TRUE(
      harness.call("sync_setting_to_cloud", {{"key", "screenshots_enabled"}, {"value", "x"}})
          .error()
          .starts_with("Failed to sync setting: "));
  EXPECT_EQ(harness.call("sync_setting_to_cloud", {{"key", "screenshots_enabled"}}).error(),
            "command sync_setting_to_cloud missing required key value");
}

}  // namespace
}  // namespace zarno
