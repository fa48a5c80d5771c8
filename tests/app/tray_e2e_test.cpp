// The tray menu as a desktop's tray host sees it: the test owns the StatusNotifierWatcher name on
// the session bus, the program registers its icon there, and the test reads the exported menu and
// clicks its items over D-Bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "fixtures/child_process.h"
#include "fixtures/temp_dir.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// A minimal tray host: the watcher that items register with, served on a thread of its own.
class FakeWatcher {
 public:
  FakeWatcher() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [&] { return ready_; });
  }
  ~FakeWatcher() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  // The registered item's bus name and object path, once an item has registered.
  bool wait_item(std::string& bus_name, std::string& path, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, limit, [&] { return !item_name_.empty(); })) return false;
    bus_name = item_name_;
    path = item_path_;
    return true;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    g_autoptr(GError) error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection_ != nullptr) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          &FakeWatcher::on_call, &FakeWatcher::on_get, nullptr, {}};
      g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      guint32 result = 0;
      if (reply != nullptr) g_variant_get(reply, "(u)", &result);
      std::lock_guard lock(mutex_);
      owned_ = result == 1;  // primary owner
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (connection_ != nullptr) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const char* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::lock_guard lock(self->mutex_);
      // Items name either their object path (bus name: the sender) or their bus name.
      if (service[0] == '/') {
        self->item_name_ = sender;
        self->item_path_ = service;
      } else {
        self->item_name_ = service;
        self->item_path_ = "/StatusNotifierItem";
      }
      self->cv_.notify_all();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*,
                          const char* property, GError**, gpointer) {
    std::string p = property;
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false, owned_ = false;
  std::string item_name_, item_path_;
};

struct Item {
  int id = 0;
  std::string label;
  bool enabled = true;
};

std::vector<Item> menu_items(GDBusConnection* bus, const std::string& name,
                             const std::string& menu_path) {
  std::vector<Item> items;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return items;
  g_autoptr(GVariant) layout = g_variant_get_child_value(reply, 1);
  g_autoptr(GVariant) children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
    g_autoptr(GVariant) child = g_variant_get_variant(boxed);
    Item item;
    g_autoptr(GVariant) props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
    const char* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) item.label = label;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
    items.push_back(item);
  }
  return items;
}

void click(GDBusConnection* bus, const std::string& name, const std::string& menu_path, int id) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TrayE2E, MenuAsTheTrayHostSeesItAndItsItems) {
  FakeWatcher watcher;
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
  std::vector<Item> items;
  for (int i = 0; i < 100 && items.size() != expected.size(); ++i) {
    items = menu_items(bus, name, menu_path);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(items[i].label, expected[i].first) << i;
    EXPECT_EQ(items[i].enabled, expected[i].second) << i;
  }

  // "dashboard" prints nothing; "settings" prints its three lines; "quit" ends with code 0.
  const std::string before = read_file(tmp / "out.txt");
  click(bus, name, menu_path, items[0].id);
  click(bus, name, menu_path, items[6].id);
  const std::string settings_lines =
      "⚙️ Settings menu item clicked\n✅ Got main window\n✅ Emitted show-settings event\n";
  for (int i = 0; i < 100 && read_file(tmp / "out.txt") != before + settings_lines; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(tmp / "out.txt"), before + settings_lines);
  click(bus, name, menu_path, items[8].id);
  int status = zarno.wait_exit(20s);
  ASSERT_NE(status, -1) << "quit did not end the process";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(tmp / "out.txt"), before + settings_lines);  // quit prints nothing
}

}  // namespace
}  // namespace zarno
