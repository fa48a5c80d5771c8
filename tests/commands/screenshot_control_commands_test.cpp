#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "commands/builtin_commands.h"
#include "db/database.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"
#include "fixtures/console_lines.h"
#include "testing/fake_screen_source.h"
#include "screenshot/screenshot_capture.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Lines = std::vector<std::string>;

const Lines kOpening = {
    "📸 ========================================",
    "📸 Attempting to enable screenshots...",
    "📸 Testing screen recording permission with actual screencapture command...",
    "📸 Permission check passed, enabling screenshots...",
    "📸 ========================================",
};
const std::string kStarted = "📸 Screenshot loop started (independent of tracking)";
const std::string kStopped = "📸 Screenshot loop stopped";

class ScreenshotControlCommands : public ::testing::Test {
 protected:
  ScreenshotControlCommands() {
    // Started tasks park in their first sleep until the test moves the clock.
    fixture.clock->set_auto_advance(false);
    commands::register_screenshot_control_commands(harness.registry, fixture.services);
  }
  ~ScreenshotControlCommands() override {
    // Ends every task this test started.
    fixture.state.screenshot_loop_running->set(false);
    fixture.clock->advance(10s);
    for (int i = 0; i < 500 && count(kStopped) < count(kStarted); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }

  size_t count(const std::string& line) {
    auto lines = console.out_lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
  void wait_for_count(const std::string& line, size_t n) {
    for (int i = 0; i < 500 && count(line) < n; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(count(line), n) << line;
  }
  std::string setting(const std::string& key) {
    return probe.value("SELECT value FROM settings WHERE key = '" + key + "'");
  }
  bool flag() { return fixture.state.screenshot_loop_running->get(); }
  bool capture_enabled() { return fixture.state.screen_capture->lock()->enabled; }

  console::Capture console;
  testing::CommandState fixture;
  testing::CommandHarness harness{fixture.state};
  testing::SqliteProbe probe = fixture.probe();
};

TEST_F(ScreenshotControlCommands, EnableStartsOneTaskDisableEndsIt) {
  fixture.state.screen_capture->lock()->last_capture = fixture.clock->now_mono();
  EXPECT_EQ(harness.call("is_screenshots_enabled").value, false);
  EXPECT_EQ(harness.call("enable_screenshots").value, "Screenshots enabled");
  Lines expected = kOpening;
  expected.push_back("📸📸📸 Screenshots ENABLED 📸📸📸");
  // The started task prints lines of its own in between, on its own thread, at any time.
  const auto command_lines = [&](const Lines& of) {
    auto lines = console.out_lines();
    std::erase_if(lines, [&](const std::string& l) {
      return std::find(of.begin(), of.end(), l) == of.end();
    });
    return lines;
  };
  EXPECT_EQ(command_lines(expected), expected);
  EXPECT_TRUE(flag());
  EXPECT_TRUE(capture_enabled());
  EXPECT_FALSE(fixture.state.screen_capture->lock()->last_capture);  // the next pass may capture
  EXPECT_EQ(setting("screenshots_enabled"), "true");
  EXPECT_EQ(harness.call("is_screenshots_enabled").value, true);
  wait_for_count(kStarted, 1);

  // A second enable answers as a success, prints the opening again and starts nothing.
  console.clear();
  EXPECT_EQ(harness.call("enable_screenshots").value, "Screenshot loop already running");
  EXPECT_EQ(command_lines(kOpening), kOpening);

  EXPECT_EQ(harness.call("disable_screenshots").value, "Screenshots disabled");
  const Lines disabled = {"⭕⭕⭕ Screenshots DISABLED ⭕⭕⭕"};
  EXPECT_EQ(command_lines(disabled), disabled);
  EXPECT_FALSE(flag());
  EXPECT_FALSE(capture_enabled());
  EXPECT_EQ(setting("screenshots_enabled"), "false");
  EXPECT_EQ(harness.call("is_screenshots_enabled").value, false);
  fixture.clock->advance(10s);
  wait_for_count(kStopped, 1);
  EXPECT_EQ(count(kStarted), 0u);  // cleared above
}

TEST_F(ScreenshotControlCommands, QuickDisableThenEnableLeavesOneTask) {
  ASSERT_TRUE(harness.call("enable_screenshots").ok);
  wait_for_count(kStarted, 1);
  ASSERT_TRUE(harness.call("disable_screenshots").ok);
  ASSERT_TRUE(harness.call("enable_screenshots").ok);
  wait_for_count(kStarted, 2);
  // The older task sees the flag set again, but its generation is gone: it ends.
  fixture.clock->advance(10s);
  wait_for_count(kStopped, 1);
  EXPECT_TRUE(flag());
}

TEST_F(ScreenshotControlCommands, RefusedByConfigurationEvenWhenRunning) {
  Config config = default_config();
  config.features.screenshots.enabled = false;
  testing::CommandState demo(config);
  testing::CommandHarness h(demo.state);
  commands::register_screenshot_control_commands(h.registry, demo.services);
  for (bool running : {false, true}) {
    demo.state.screenshot_loop_running->set(running);
    console.clear();
    EXPECT_EQ(h.call("enable_screenshots").error(),
              "Screenshots are disabled in config (demo mode)");
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(demo.state.screenshot_loop_running->get(), running);
    EXPECT_FALSE(demo.state.screen_capture->lock()->enabled);
  }
  demo.state.screenshot_loop_running->set(false);
}

// A session with no screen source (a Wayland desktop that lets no program read the screen):
// refused with the reason, nothing stored, no task started.
TEST_F(ScreenshotControlCommands, RefusedWithTheReasonWhereTheDesktopHasNoCapture) {
  testing::CommandState session;
  session.fakes.sources->set_screens(nullptr);
  platform::SourceReport without_capture;
  without_capture.missing_capture =
      "the Wayland desktop (sway) offers no screen capture to this program";
  session.fakes.sources->set_report(without_capture);
  testing::CommandHarness h(session.state);
  commands::register_screenshot_control_commands(h.registry, session.services);
  EXPECT_EQ(h.call("enable_screenshots").error(),
            "Screenshots are not available: the Wayland desktop (sway) offers no screen capture "
            "to this program");
  EXPECT_FALSE(session.state.screenshot_loop_running->get());
  EXPECT_FALSE(session.state.screen_capture->lock()->enabled);
  EXPECT_EQ(
      session.probe().value("SELECT COUNT(*) FROM settings WHERE key = 'screenshots_enabled'"),
      "0");
}

// A desktop that refuses this program its screen: enable_screenshots asks it first and refuses
// with its reason, the health answer names the refusal like a missing source, and once the
// desktop grants again both pick that up.
TEST_F(ScreenshotControlCommands, ARefusingDesktopIsSaidUntilItGrantsAgain) {
  testing::CommandState session;
  session.clock->set_auto_advance(false);
  auto refusal = std::make_shared<std::optional<std::string>>(
      std::string(kScreenCaptureRefused) +
      "KWin: The process is not authorized to take a screenshot");
  session.fakes.sources->set_screens([refusal] {
    auto screens = std::make_unique<FakeScreenSource>();
    screens->fail_capture(*refusal);
    return screens;
  });
  testing::CommandHarness h(session.state);
  commands::register_screenshot_control_commands(h.registry, session.services);
  commands::register_tracking_commands(h.registry, session.services);
  // The health answer's missing sources, and the one it names as keeping screenshots back.
  const auto missing = [&] {
    const json health = json::parse(h.call("get_tracking_health").value.get<std::string>());
    json sources = health.value("missing_sources", json::array());
    if (health.contains("screenshots_missing")) sources.push_back(health["screenshots_missing"]);
    return sources;
  };
  EXPECT_EQ(missing(), json::array());

  console.clear();
  EXPECT_EQ(h.call("enable_screenshots").error(),
            "Screenshots are not available: the desktop refuses screenshots to this program: "
            "KWin: The process is not authorized to take a screenshot");
  EXPECT_EQ(console.err_lines(),
            Lines{"❌ Screenshots cannot be enabled: the desktop refuses screenshots to this "
                  "program: KWin: The process is not authorized to take a screenshot"});
  EXPECT_FALSE(session.state.screenshot_loop_running->get());
  EXPECT_FALSE(session.state.screen_capture->lock()->enabled);
  EXPECT_EQ(missing(), json::array({refusal->value(), refusal->value()}));

  refusal->reset();
  console.clear();
  EXPECT_EQ(h.call("enable_screenshots").value, "Screenshots enabled");
  EXPECT_EQ(testing::count_lines(console.out_lines(), "📸 The desktop grants screenshots again"),
            1u);
  EXPECT_EQ(missing(), json::array());
  EXPECT_TRUE(session.state.screenshot_loop_running->get());
  session.state.screenshot_loop_running->set(false);
  session.clock->advance(10s);
}

TEST_F(ScreenshotControlCommands, FailedSettingsWriteLeavesTheSwitchOff) {
  probe.exec("DROP TABLE settings");
  auto enabled = harness.call("enable_screenshots");
  EXPECT_EQ(enabled.error(), "Failed to save setting: no such table: settings");
  EXPECT_FALSE(flag());
  EXPECT_FALSE(capture_enabled());
  EXPECT_EQ(count(kStarted), 0u);
  EXPECT_EQ(harness.call("is_screenshots_enabled").value, false);

  fixture.state.screenshot_loop_running->set(true);
  fixture.state.screen_capture->lock()->enabled = true;
  EXPECT_EQ(harness.call("disable_screenshots").error(),
            "Failed to save setting: no such table: settings");
  EXPECT_FALSE(flag());
  EXPECT_FALSE(capture_enabled());
}

TEST_F(ScreenshotControlCommands, IntervalSettingAndItsValidation) {
  EXPECT_EQ(harness.call("get_screenshot_interval").value, 10);  // no row yet
  struct Case {
    json seconds;
    std::string answer;  // success text, or the error
    bool ok;
  };
  const Case cases[] = {
      {4, "Screenshot interval must be between 5 and 300 seconds", false},
      {301, "Screenshot interval must be between 5 and 300 seconds", false},
      {5, "Screenshot interval saved as 5 seconds; screenshots are taken at most once a minute",
       true},
      {300, "Screenshot interval saved as 300 seconds; screenshots are taken at most once a minute",
       true},
      {30, "Screenshot interval saved as 30 seconds; screenshots are taken at most once a minute",
       true},
      {-5,
       "invalid args `seconds` for command `set_screenshot_interval`: invalid value: integer "
       "`-5`, expected u64",
       false},
      {30.5,
       "invalid args `seconds` for command `set_screenshot_interval`: invalid type: floating "
       "point `30.5`, expected u64",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds.dump());
    auto a = harness.call("set_screenshot_interval", {{"seconds", c.seconds}});
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.ok ? a.value.get<std::string>() : a.error(), c.answer);
  }
  EXPECT_EQ(harness.call("set_screenshot_interval").error(),
            "command set_screenshot_interval missing required key seconds");
  EXPECT_EQ(harness.call("get_screenshot_interval").value, 30);
  EXPECT_EQ(fixture.state.screen_capture->lock()->interval_seconds, 30u);

  const std::pair<std::string, std::string> stored[] = {
      {"+45", ""},
      {"", "Invalid interval value: cannot parse integer from empty string"},
      {"45 ", "Invalid interval value: invalid digit found in string"},
      {"-5", "Invalid interval value: invalid digit found in string"},
      {"+", "Invalid interval value: invalid digit found in string"},
      {"18446744073709551616", "Invalid interval value: number too large to fit in target type"},
  };
  for (const auto& [text, error] : stored) {
    SCOPED_TRACE(text);
    probe.exec("UPDATE settings SET value = '" + text +
               "' WHERE key = 'screenshot_interval_seconds'");
    auto a = harness.call("get_screenshot_interval");
    if (error.empty()) {
      EXPECT_EQ(a.value, 45);
    } else {
      EXPECT_EQ(a.error(), error);
    }
  }

  probe.exec("DROP TABLE settings");
  EXPECT_EQ(harness.call("get_screenshot_interval").error(),
            "Database error: no such table: settings");
  EXPECT_EQ(harness.call("set_screenshot_interval", {{"seconds", 60}}).error(),
            "Database error: no such table: settings");
  EXPECT_EQ(fixture.state.screen_capture->lock()->interval_seconds, 30u);
}

}  // namespace
}  // namespace zarno
