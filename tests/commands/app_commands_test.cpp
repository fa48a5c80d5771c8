#include <gtest/gtest.h>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"
#include "util/console.h"

namespace zarno {
namespace {

using Calls = std::vector<std::string>;
using nlohmann::json;

class AppCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_app_commands(harness.registry, fixture.services); }
  testing::CommandState fixture;
  testing::CommandHarness harness{fixture.state};
  console::Capture console;
};

TEST_F(AppCommands, AnswersAndLines) {
  fixture.fakes.system->set_time_zone(std::string("Europe/Berlin"));
  struct Case {
    std::string name;
    json args;
    bool ok;
    json value;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"get_platform_info", json::object(), true, "Linux - Zarno Desktop v0.1.0", {}},
      {"get_system_timezone", json::object(), true, "Europe/Berlin", {}},
      {"terminal_log", {{"message", "Start"}}, true, "logged", {"🔵🔵🔵 BUTTON CLICKED: Start"}},
      {"terminal_log", {{"message", ""}}, true, "logged", {"🔵🔵🔵 BUTTON CLICKED: "}},
      {"check_accessibility_permission", json::object(), true, true, {}},
      {"check_screen_recording_permission", json::object(), true, true, {}},
      {"trigger_screen_recording_prompt",
       json::object(),
       true,
       nullptr,
       {"📸 Not macOS - no prompt to trigger"}},
      {"open_system_settings",
       {{"panel", "accessibility"}},
       false,
       "System settings only supported on macOS",
       {}},
      {"open_system_settings",
       json::object(),
       false,
       "command open_system_settings missing required key panel",
       {}},
      {"terminal_log",
       {{"message", 5}},
       false,
       "invalid args `message` for command `terminal_log`: invalid type: integer `5`, expected a "
       "string",
       {}},
      {"get_app_diagnostics", json::object(), true, "Not macOS", {}},
  };
  fixture.desktop->set_platform_name("Linux");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    console.clear();
    auto a = harness.call(c.name, c.args);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.value, c.value);
    EXPECT_EQ(console.out_lines(), c.out);
    EXPECT_TRUE(console.err_lines().empty());
  }
}

TEST_F(AppCommands, TimeZoneFailureIsUnknown) {
  fixture.fakes.system->set_time_zone(Error{"none"});
  EXPECT_EQ(harness.call("get_system_timezone").value, "Unknown");
}

TEST(AppCommandsConfig, ConfigInfoAndPlatformInfoFollowTheConfiguration) {
  struct Case {
    std::string environment, name, version;
    std::string config_info, platform_info;
  };
  const Case cases[] = {
      {"production", "Zarno Desktop", "0.1.0",
       R"({"app":{"environment":"production","name":"Zarno Desktop","version":"0.1.0"},)"
       R"("features":{"ai_analysis_enabled":false,"auth_required":true,"screenshots_enabled":true,)"
       R"("sync_enabled":false},"is_demo_mode":false})",
       "Linux - Zarno Desktop v0.1.0"},
      {"demo", " A ", "", "", "Linux -  A  v"},
      {"Demo", "", "", "", "Linux -  v"},
      {"demo ", "", "", "", "Linux -  v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    Config config = default_config();
    config.app = {c.name, c.version, c.environment};
    config.features.ai_analysis.enabled = false;
    config.features.sync.enabled = false;
    testing::CommandState fixture(config);
    testing::CommandHarness harness(fixture.state);
    commands::register_app_commands(harness.registry, fixture.services);
    auto info = harness.call("get_config_info");
    ASSERT_TRUE(info.ok);
    ASSERT_TRUE(info.value.is_string());
    if (!c.config_info.empty()) {
      EXPECT_EQ(info.value, c.config_info);
    }
    EXPECT_EQ(json::parse(info.value.get<std::string>())["is_demo_mode"], c.environment == "demo");
    EXPECT_EQ(harness.call("get_platform_info").value, c.platform_info);
  }
}

TEST_F(AppCommands, OpenSettingsShowsFocusesEmitsAndAnswersNull) {
  auto w = harness.app.add_window("main");
  auto a = harness.call("open_settings");
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(harness.app.calls(), (Calls{"show:main", "focus:main", "emit:show-settings"}));
  ASSERT_EQ(harness.app.emitted().size(), 1u);
  EXPECT_TRUE(harness.app.emitted()[0].payload.is_null());
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(AppCommands, OpenSettingsIgnoresEveryFailure) {
  auto w = harness.app.add_window("main");
  w->show_error = "x";
  w->focus_error = "y";
  harness.app.emit_error = "z";
  auto a = harness.call("open_settings");
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(harness.app.calls().size(), 3u);
}

TEST_F(AppCommands, OpenSettingsWithoutAMainWindowDoesNothing) {
  auto a = harness.call("open_settings", {{"unused", 1}});
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_TRUE(harness.app.calls().empty());
}

}  // namespace
}  // namespace zarno
