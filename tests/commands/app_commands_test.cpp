#include <gtest/gtest.h>

#include "app/app_state.h"
#include "commands/builtin_commands.h"
#include "fixtures/command_harness.h"
#include "util/console.h"

namespace zarno {
namespace {

using Calls = std::vector<std::string>;

class AppCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_app_commands(harness.registry); }
  AppState state;
  testing::CommandHarness harness{state};
  console::Capture console;
};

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
