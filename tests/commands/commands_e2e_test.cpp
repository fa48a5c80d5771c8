// The real program under the test's X server, its commands called from its own page: the test
// reaches the page through WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER), injects
// calls through the page's bridge and reads the answers back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "fixtures/child_process.h"
#include "fixtures/scripted_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/page_inspector.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string kProgram = std::string(ZARNO_BINARY_DIR) + "/zarno";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Calls made through the page's own bridge, one after the other, each answer kept under the
// command's name in window.__e2e. Returns the answers so far as JSON text, or "no bridge" while
// the page has not loaded its bridge yet.
constexpr const char* kInjected = R"JS((() => {
  const bridge = window.__zarnoBridge;
  if (!bridge || !window.webkit) return 'no bridge';
  if (!window.__e2e) {
    window.__e2e = {};
    const calls = [
      ['get_platform_info', {}],
      ['start_tracking', {}],
      ['get_tracking_health', {}],
      ['get_recent_activities', { limit: 100 }],
      ['get_screenshot_stats', {}],
    ];
    const pageSettle = bridge.settle.bind(bridge);
    let next = 0;
    const send = () => {
      if (next >= calls.length) return;
      const [cmd, args] = calls[next];
      window.webkit.messageHandlers.zarno.postMessage(
        JSON.stringify({ id: 900000000 + next, cmd, args }));
    };
    bridge.settle = (id, ok, value) => {
      if (id !== 900000000 + next) return pageSettle(id, ok, value);
      window.__e2e[calls[next][0]] = { ok, value };
      next += 1;
      send();
    };
    send();
  }
  return JSON.stringify(window.__e2e);
})())JS";

TEST(CommandsE2E, ThePageGetsAnswersFromTheRealProgram) {
  testing::TempDir tmp;
  for (const char* d : {"home", "data", "config", "cache", "cwd", "run"}) {
    fs::create_directories(tmp / d);
  }
  fs::permissions(tmp / "run", fs::perms::owner_all);
  const int port = testing::inspector_port();
  testing::ChildOptions options;
  options.argv = {kProgram};
  options.cwd = (tmp / "cwd").string();
  options.stdout_path = (tmp / "stdout.txt").string();
  options.stderr_path = (tmp / "stderr.txt").string();
  options.env = {{"HOME", (tmp / "home").string()},
                 {"XDG_DATA_HOME", (tmp / "data").string()},
                 {"XDG_CONFIG_HOME", (tmp / "config").string()},
                 {"XDG_CACHE_HOME", (tmp / "cache").string()},
                 {"XDG_RUNTIME_DIR", (tmp / "run").string()},
                 {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (tmp / "no-system-bus").string()},
                 {"NO_AT_BRIDGE", "1"},
                 {"SUPABASE_URL", testing::unused_local_url()},
                 {"PORTAL_URL", testing::unused_local_url()},
                 {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(port)}};
  testing::ChildProcess zarno(options);
  ASSERT_NE(zarno.pid(), 0);
  const auto log = [&] {
    return "stdout:\n" + read_file(tmp / "stdout.txt") + "\nstderr:\n" +
           read_file(tmp / "stderr.txt");
  };

  // The inspector lists the page once the window has loaded it.
  const std::string path = testing::inspectable_page_path(port, [&] { return zarno.running(); });
  ASSERT_FALSE(path.empty()) << "the page never became inspectable\n" << log();

  testing::PageInspector page(port, path);
  json answers;
  for (int i = 0; i < 300; ++i) {
    auto value = page.evaluate(kInjected);
    if (value && value->is_string() && *value != "no bridge") {
      answers = json::parse(value->get<std::string>());
      if (answers.contains("get_screenshot_stats")) break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(answers.contains("get_screenshot_stats")) << answers.dump() << "\n" << log();

  EXPECT_EQ(answers["get_platform_info"],
            json({{"ok", true}, {"value", "Linux - Zarno Desktop v0.1.0"}}));
  EXPECT_EQ(answers["start_tracking"], json({{"ok", true}, {"value", "Tracking started"}}));

  ASSERT_EQ(answers["get_tracking_health"]["ok"], true);
  const json health = json::parse(answers["get_tracking_health"]["value"].get<std::string>());
  EXPECT_EQ(health["is_tracking"], true);
  EXPECT_EQ(health["status"], "healthy");
  EXPECT_LT(health["seconds_since_heartbeat"].get<int64_t>(), 60);

  ASSERT_EQ(answers["get_recent_activities"]["ok"], true);
  EXPECT_TRUE(answers["get_recent_activities"]["value"].is_array());

  ASSERT_EQ(answers["get_screenshot_stats"]["ok"], true);
  const json stats = json::parse(answers["get_screenshot_stats"]["value"].get<std::string>());
  EXPECT_EQ(stats, json({{"ai_contexts_total", 0},
                         {"ai_contexts_unsynced", 0},
                         {"analyzed", 0},
                         {"count", 0},
                         {"deleted", 0},
                         {"duplicates", 0},
                         {"pending_analysis", 0},
                         {"total_screenshots", 0}}));
}

}  // namespace
}  // namespace zarno
