// The tray menu as a desktop's tray host sees it: the test owns the StatusNotifierWatcher name on
// the session bus, the program registers its icon there, and the test reads the exported menu and
// clicks its items over D-Bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/child_process.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tray_watcher.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::read_file;

TEST(TrayE2E, MenuAsTheTrayHostSeesItAndItsItems) {
  testing::FakeWatcher watcher;
  ASSERT_TRUE(watcher.owned()) << "the session bus has a tray host already";
  testing::TempDir tmp;
  for (const char* d : {"home", "data", "config", "cache", "cwd"}) fs::create_directories(tmp / d);
  testing::ChildOptions options;
  options.argv = {std::string(ZARNO_BINARY_DIR) + "/zarno"};
  options.cwd = (tmp / "cwd").string();
  options.stdout_path = (tmp / "out.txt").string();
  options.stderr_path = (tmp / "err.txt").string();
  options.env = {{"HOME", (tmp / "home").string()},
                 {"XDG_DATA_HOME", (tmp / "data").string()},
                 {"XDG_CONFIG_HOME", (tmp / "config").string()},
                 {"XDG_CACHE_HOME", (tmp / "cache").string()},
                 {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (tmp / "no-bus").string()},
                 {"NO_AT_BRIDGE", "1"}};
  testing::ChildProcess zarno(options);

  std::string name, path;
  ASSERT_TRUE(watcher.wait_item(name, path, 60s)) << read_file(tmp / "err.txt");
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  g_autoptr(GVariant) menu_prop = g_dbus_connection_call_sync(
      bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(menu_prop, nullptr);
  g_autoptr(GVariant) menu_value = nullptr;
  g_variant_get(menu_prop, "(v)", &menu_value);
  const std::string menu_path = g_variant_get_string(menu_value, nullptr);

  const std::string rule = "─────────────────────";
  const std::vector<std::pair<std::string, bool>> expected = {{"🖥️  Open Dashboard", true},
                                                              {rule, false},
                                                              {"📊 Today: Loading...", false},
                                                              {"▶️  Tracking: Off", false},
                                                              {"📸 Screenshots: Off", false},
                                                              {rule, false},
                                                              {"⚙️  Settings...", true},
                                                              {rule, false},
                                                              {"❌ Quit Zarno", true}};
  std::vector<testing::MenuItemSeen> items;
  for (int i = 0; i < 100 && items.size() != expected.size(); ++i) {
    items = testing::menu_items(bus, name, menu_path);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(items[i].label, expected[i].first) << i;
    EXPECT_EQ(items[i].enabled, expected[i].second) << i;
  }

  // "dashboard" prints nothing; "settings" prints its three lines; "quit" ends with code 0.
  const std::string before = read_file(tmp / "out.txt");
  testing::click(bus, name, menu_path, items[0].id);
  testing::click(bus, name, menu_path, items[6].id);
  const std::string settings_lines =
      "⚙️ Settings menu item clicked\n✅ Got main window\n✅ Emitted show-settings event\n";
  for (int i = 0; i < 100 && read_file(tmp / "out.txt") != before + settings_lines; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(tmp / "out.txt"), before + settings_lines);
  testing::click(bus, name, menu_path, items[8].id);
  int status = zarno.wait_exit(20s);
  ASSERT_NE(status, -1) << "quit did not end the process";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(tmp / "out.txt"), before + settings_lines);  // quit prints nothing
}

}  // namespace
}  // namespace zarno
