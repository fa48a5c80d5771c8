#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include "testing/fake_app.h"
#include "util/console.h"
#include "util/utf8.h"

namespace zarno {
namespace {

using shell::FakeApp;
using Calls = std::vector<std::string>;

shell::AppContext context_with_icon() {
  shell::AppContext c;
  c.default_window_icon.width = 32;
  c.default_window_icon.height = 32;
  c.default_window_icon.rgba.assign(4096, 0);
  c.default_window_icon.rgba[0] = 42;
  return c;
}

TEST(Tray, BuildsTheNineItemsInOrderWithTheDefaultIcon) {
  FakeApp app(context_with_icon());
  ASSERT_TRUE(setup_tray(app));
  auto tray = app.tray();
  ASSERT_TRUE(tray);
  const std::string rule =
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2500\u2500\u2500\u2500\u2500\u2500";
  EXPECT_EQ(rule.size(), 63u);
  EXPECT_EQ(utf16_length(rule), 21u);
  const std::vector<shell::MenuItem> expected = {
      {"dashboard", "\U0001F5A5\uFE0F  Open Dashboard", true},
      {"sep1", rule, false},
      {"today_stats", "\U0001F4CA Today: Loading...", false},
      {"tracking_status", "\u25B6\uFE0F  Tracking: Off", false},
      {"screenshots_status", "\U0001F4F8 Screenshots: Off", false},
      {"sep2", rule, false},
      {"settings", "\u2699\uFE0F  Settings...", true},
      {"sep3", rule, false},
      {"quit", "\u274C Quit Zarno", true},
  };
  ASSERT_EQ(tray->menu.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tray->menu.items[i].id, expected[i].id);
    EXPECT_EQ(tray->menu.items[i].label, expected[i].label) << expected[i].id;
    EXPECT_EQ(tray->menu.items[i].enabled, expected[i].enabled) << expected[i].id;
  }
  EXPECT_EQ(tray->icon.width, 32u);
  EXPECT_EQ(tray->icon.rgba, app.context().default_window_icon.rgba);
  EXPECT_TRUE(tray->on_menu_event);
}

TEST(Tray, SetupReturnsTheFirstFailure) {
  {
    FakeApp app(context_with_icon());
    app.fail_menu_item_at = 3;
    auto s = setup_tray(app);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "menu item could not be created");
    EXPECT_EQ(app.calls().size(), 4u);  // stops at the failing item: no menu, no tray
    EXPECT_FALSE(app.tray());
  }
  {
    FakeApp app(context_with_icon());
    app.menu_error = "no menu";
    EXPECT_EQ(setup_tray(app).error(), "no menu");
    EXPECT_FALSE(app.tray());
  }
  {
    FakeApp app(context_with_icon());
    app.tray_error = "no tray";
    EXPECT_EQ(setup_tray(app).error(), "no tray");
  }
}

class TrayEvents : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(setup_tray(app)); }
  Calls calls_after_setup() {
    auto all = app.calls();
    return Calls(all.begin() + 11, all.end());  // nine items, the menu, the tray
  }
  FakeApp app{context_with_icon()};
  console::Capture console;
};

TEST_F(TrayEvents, SettingsShowsFocusesAndEmits) {
  app.add_window("main");
  ASSERT_TRUE(app.click_menu_item("settings"));
  EXPECT_EQ(calls_after_setup(), (Calls{"show:main", "focus:main", "emit:show-settings"}));
  ASSERT_EQ(app.emitted().size(), 1u);
  EXPECT_TRUE(app.emitted()[0].payload.is_null());
  EXPECT_EQ(console.out_lines(), (Calls{"\u2699\uFE0F Settings menu item clicked",
                                        "✅ Got main window", "✅ Emitted show-settings event"}));
  EXPECT_TRUE(console.err_lines().empty());
}

TEST_F(TrayEvents, SettingsIgnoresShowAndFocusFailuresAndReportsAnEmitFailure) {
  auto w = app.add_window("main");
  w->show_error = "cannot show";
  w->focus_error = "cannot focus";
  app.emit_error = "no listeners";
  app.click_menu_item("settings");
  EXPECT_EQ(calls_after_setup(), (Calls{"show:main", "focus:main", "emit:show-settings"}));
  EXPECT_EQ(console.out_lines(),
            (Calls{"\u2699\uFE0F Settings menu item clicked", "✅ Got main window"}));
  EXPECT_EQ(console.err_lines(), (Calls{"❌ Failed to emit event: no listeners"}));
}

TEST_F(TrayEvents, SettingsWithoutAMainWindowOnlyPrintsTheClick) {
  app.add_window("other");
  app.click_menu_item("settings");
  EXPECT_TRUE(calls_after_setup().empty());
  EXPECT_EQ(console.out_lines(), (Calls{"\u2699\uFE0F Settings menu item clicked"}));
}

TEST_F(TrayEvents, DashboardShowsAndFocusesQuietly) {
  auto w = app.add_window("main");
  w->show_error = "cannot show";
  app.click_menu_item("dashboard");
  EXPECT_EQ(calls_after_setup(), (Calls{"show:main", "focus:main"}));
  app.remove_window("main");
  app.click_menu_item("dashboard");
  EXPECT_EQ(calls_after_setup().size(), 2u);
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(TrayEvents, QuitEndsTheLoopAndOtherIdsDoNothing) {
  app.add_window("main");
  for (const char* id : {"Quit", "settings ", "sep1", "today_stats", "tracking_status", ""})
    app.click_menu_item(id);
  EXPECT_TRUE(calls_after_setup().empty());
  app.click_menu_item("quit");
  EXPECT_EQ(calls_after_setup(), (Calls{"quit"}));
  EXPECT_TRUE(console.lines().empty());
}

}  // namespace
}  // namespace zarno
