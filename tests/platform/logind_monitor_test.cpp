#include "platform/linux/logind_monitor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fixtures/eventually.h"
#include "fixtures/private_bus.h"
#include "fixtures/temp_dir.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;

constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

using testing::eventually;

size_t count_lines(const console::Capture& capture, const std::string& line) {
  const auto lines = capture.out_lines();
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// A monitor on its own thread, ended and joined on destruction; counts the handlers' calls.
class RunningMonitor {
 public:
  explicit RunningMonitor(bool want_lock = false)
      : monitor_(std::make_shared<LogindMonitor>(platform::SessionEventHandlers{
            [this] { ++before_sleep; }, [this] { ++shutdown_requested; }})) {
    if (want_lock) monitor_->want_delay_lock(true);
    thread_ = std::thread([this] { monitor_->run(&stop_); });
  }
  ~RunningMonitor() { end(); }
  bool listening() { return stop_.wait_listening(10s); }
  void end() {
    stop_.request();
    if (thread_.joinable()) thread_.join();
  }
  LogindMonitor& operator*() { return *monitor_; }
  LogindMonitor* operator->() { return monitor_.get(); }

  std::atomic<int> before_sleep{0};
  std::atomic<int> shutdown_requested{0};

 private:
  std::shared_ptr<LogindMonitor> monitor_;
  LogindMonitorStop stop_;
  std::thread thread_;
};

class LogindMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.ok()) GTEST_SKIP() << "dbus-daemon not available";
    ASSERT_TRUE(bus_.start_logind_mock());
  }
  bool emit_sleep(bool going) { return emit("PrepareForSleep", going); }
  bool emit(const std::string& signal, bool going) {
    return bus_.call_logind(kManagerPath, kMock, "EmitSignal",
                            "('org.freedesktop.login1.Manager', '" + signal + "', 'b', [<" +
                                (going ? "true" : "false") + ">])");
  }

  console::Capture capture_;
  testing::PrivateBus bus_;
};

TEST_F(LogindMonitorTest, SleepFlagFollowsPrepareForSleepFromLogindOnly) {
  RunningMonitor monitor;
  ASSERT_TRUE(monitor.listening());
  EXPECT_EQ(count_lines(capture_, "✅ Linux power event monitoring enabled"), 1u);
  EXPECT_FALSE(monitor->system_sleeping());

  // A wake-up without a sleep: the line, and the flag stays clear.
  ASSERT_TRUE(emit_sleep(false));
  ASSERT_TRUE(eventually([&] { return count_lines(capture_, "⏰ Computer woke up (Linux)") == 1; }));
  EXPECT_FALSE(monitor->system_sleeping());

  // Two sleeps in a row: two lines, the flag stays set.
  ASSERT_TRUE(emit_sleep(true));
  ASSERT_TRUE(emit_sleep(true));
  ASSERT_TRUE(
      eventually([&] { return count_lines(capture_, "💤 Computer going to sleep (Linux)") == 2; }));
  EXPECT_TRUE(monitor->system_sleeping());
  EXPECT_EQ(monitor.before_sleep, 2) << "each sleep stores the open activities first";

  ASSERT_TRUE(emit_sleep(false));
  ASSERT_TRUE(eventually([&] { return !monitor->system_sleeping(); }));

  // The same signal from another peer on the bus is not logind's and changes nothing.
  ASSERT_TRUE(g_dbus_connection_emit_signal(bus_.client(), nullptr, kManagerPath,
                                            "org.freedesktop.login1.Manager", "PrepareForSleep",
                                            g_variant_new("(b)", TRUE), nullptr));
  g_dbus_connection_flush_sync(bus_.client(), nullptr, nullptr);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(monitor->system_sleeping());
  EXPECT_EQ(count_lines(capture_, "💤 Computer going to sleep (Linux)"), 2u);
  EXPECT_EQ(monitor.before_sleep, 2);

  ASSERT_TRUE(emit_sleep(true));
  ASSERT_TRUE(eventually([&] { return monitor->system_sleeping(); }));
  monitor.end();
  EXPECT_FALSE(monitor->system_sleeping()) << "the flag outlived the monitor";
}

TEST_F(LogindMonitorTest, ShutdownFromLogindAsksForTheEndOnce) {
  RunningMonitor monitor;
  ASSERT_TRUE(monitor.listening());
  ASSERT_TRUE(emit("PrepareForShutdown", false));
  ASSERT_TRUE(g_dbus_connection_emit_signal(bus_.client(), nullptr, kManagerPath,
                                            "org.freedesktop.login1.Manager",
                                            "PrepareForShutdown", g_variant_new("(b)", TRUE),
                                            nullptr));
  ASSERT_TRUE(emit("PrepareForShutdown", true));
  ASSERT_TRUE(eventually([&] { return monitor.shutdown_requested == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(monitor.shutdown_requested, 1) << "a cancelled shutdown or another peer's counts";
  EXPECT_EQ(monitor.before_sleep, 0);
}

// While tracking wants it, one "delay" lock for shutdown and sleep is held; it is let go for a
// sleep (after the save), taken again on waking, and let go when tracking stops.
TEST_F(LogindMonitorTest, DelayLockIsHeldWhileWantedAndLetGoForSleep) {
  const auto held = [&] {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_.client(), "org.freedesktop.login1", kManagerPath, "org.freedesktop.login1.Manager",
        "ListInhibitors", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return -1;
    g_autoptr(GVariant) list = g_variant_get_child_value(reply, 0);
    int delay_locks = 0;
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
      g_variant_get_child(list, i, "(&s&s&s&suu)", &what, &who, &why, &mode, nullptr, nullptr);
      if (std::string(what) == "shutdown:sleep" && std::string(who) == "Zarno" &&
          std::string(mode) == "delay")
        ++delay_locks;
    }
    return delay_locks;
  };
  RunningMonitor monitor(/*want_lock=*/true);
  ASSERT_TRUE(monitor.listening());
  ASSERT_TRUE(eventually([&] { return held() == 1; }));
  ASSERT_TRUE(emit_sleep(true));
  EXPECT_TRUE(eventually([&] { return held() == 0; }));
  ASSERT_TRUE(emit_sleep(false));
  EXPECT_TRUE(eventually([&] { return held() == 1; }));
  monitor->want_delay_lock(true);  // wanted twice is still one lock
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(held(), 1);
  monitor->want_delay_lock(false);
  EXPECT_TRUE(eventually([&] { return held() == 0; }));
  EXPECT_TRUE(capture_.err_lines().empty() ||
              capture_.err_lines()[0].starts_with("⚠️ Session lock state not available"));
}

TEST_F(LogindMonitorTest, SessionLockFollowsLockedHintAndFlagsClearWhenTheBusGoes) {
  ASSERT_TRUE(bus_.call_logind(kManagerPath, kMock, "AddSession",
                               "('c1', 'seat0', uint32 1000, 'ann', true)"));
  testing::ScopedEnv session("XDG_SESSION_ID", "c1");
  const std::string session_path = "/org/freedesktop/login1/session/c1";
  ASSERT_TRUE(
      bus_.call_logind(session_path, "org.freedesktop.login1.Session", "SetLockedHint", "(true,)"));

  RunningMonitor monitor;
  ASSERT_TRUE(monitor.listening());
  EXPECT_TRUE(monitor->session_locked()) << "the initial LockedHint is read";
  ASSERT_TRUE(bus_.call_logind(session_path, "org.freedesktop.login1.Session", "SetLockedHint",
                               "(false,)"));
  ASSERT_TRUE(eventually([&] { return !monitor->session_locked(); }));
  ASSERT_TRUE(
      bus_.call_logind(session_path, "org.freedesktop.login1.Session", "SetLockedHint", "(true,)"));
  ASSERT_TRUE(eventually([&] { return monitor->session_locked(); }));
  ASSERT_TRUE(emit_sleep(true));
  ASSERT_TRUE(eventually([&] { return monitor->system_sleeping(); }));

  // The bus goes away: a line on standard error, the thread ends, both flags are cleared.
  bus_.stop();
  ASSERT_TRUE(
      eventually([&] { return !monitor->system_sleeping() && !monitor->session_locked(); }));
  const std::string errors = capture_.err_text();
  EXPECT_NE(errors.find("❌ System bus connection closed, power events are no longer seen"),
            std::string::npos)
      << errors;
}

TEST(LogindMonitor, NoSystemBusIsALineAndTheCallerRunsOn) {
  console::Capture capture;
  testing::TempDir dir;
  const std::string address = "unix:path=" + (dir / "missing").string();
  testing::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
  LogindMonitor monitor;
  monitor.run();  // returns at once
  ASSERT_EQ(capture.err_lines().size(), 1u);
  EXPECT_EQ(capture.err_lines()[0].rfind("❌ Failed to connect to the system bus: ", 0), 0u)
      << capture.err_lines()[0];
  EXPECT_TRUE(capture.out_lines().empty());
  EXPECT_FALSE(monitor.system_sleeping());
}

}  // namespace
}  // namespace zarno
