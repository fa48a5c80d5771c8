#include <gtest/gtest.h>

#include <thread>

#include "commands/builtin_commands.h"
#include "db/database.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Lines = std::vector<std::string>;

class TrackingCommands : public ::testing::Test {
 protected:
  TrackingCommands() { commands::register_tracking_commands(harness.registry, fixture.services); }

  std::string stored_threshold() {
    return probe.value("SELECT value FROM settings WHERE key = 'idle_threshold_seconds'");
  }
  void store_threshold(const std::string& text) {
    probe.exec(
        "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES "
        "('idle_threshold_seconds', '" +
        text + "', '')");
  }

  console::Capture console;
  testing::CommandState fixture;
  testing::CommandHarness harness{fixture.state};
  testing::SqliteProbe probe = fixture.probe();
};

TEST_F(TrackingCommands, HealthFollowsTheFlagAndTheHeartbeatAge) {
  // Before any start: the heartbeat is the start-up time.
  fixture.clock->advance(42s);
  EXPECT_EQ(
      harness.call("get_tracking_health").value,
      R"({"is_healthy":false,"is_tracking":false,"last_heartbeat":"2024-01-15T09:00:00+00:00",)"
      R"("seconds_since_heartbeat":42,"status":"stopped"})");

  struct Case {
    bool tracking;
    std::chrono::milliseconds age;
    int64_t seconds;
    std::string status;
    bool healthy;
  };
  const Case cases[] = {
      {true, 0ms, 0, "healthy", true},
      {true, 299'999ms, 299, "healthy", true},
      {true, 300s, 300, "warning", false},
      {true, 599s, 599, "warning", false},
      {true, 600s, 600, "error", false},
      {true, -30'500ms, -30, "healthy", true},  // the clock was set back
      {false, 10s, 10, "stopped", false},
      {false, 900s, 900, "stopped", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age.count());
    fixture.state.is_tracking->set(c.tracking);
    fixture.state.last_heartbeat->set(fixture.clock->now_utc() - c.age);
    auto a = harness.call("get_tracking_health");
    ASSERT_TRUE(a.ok);
    const json health = json::parse(a.value.get<std::string>());
    EXPECT_EQ(health["seconds_since_heartbeat"], c.seconds);
    EXPECT_EQ(health["status"], c.status);
    EXPECT_EQ(health["is_healthy"], c.healthy);
    EXPECT_EQ(health["is_tracking"], c.tracking);
  }
  EXPECT_TRUE(console.lines().empty());
}


// A desktop that names no window or no idle time to the tracker, or gives it no screen images:
// every answer says so (the last also as what keeps screenshots back), and a fresh heartbeat is
// not called healthy.
TEST(TrackingHealthSources, MissingSourcesAreNamedOnEveryAnswer) {
  console::Capture console;
  testing::CommandState session;
  platform::SourceReport no_idle;
  no_idle.missing_idle = "the Wayland desktop (sway) offers no idle-time source to this program";
  session.fakes.sources->set_report(no_idle);
  testing::CommandHarness h(session.state);
  commands::register_tracking_commands(h.registry, session.services);
  session.state.is_tracking->set(true);
  session.state.last_heartbeat->set(session.clock->now_utc());
  EXPECT_EQ(h.call("get_tracking_health").value,
            R"({"is_healthy":false,"is_tracking":true,"last_heartbeat":"2024-01-15T09:00:00+00:00",)"
            R"("missing_sources":["the Wayland desktop (sway) offers no idle-time source to this )"
            R"(program"],"seconds_since_heartbeat":0,"status":"degraded"})");

  testing::CommandState no_capture;
  no_capture.fakes.sources->set_screens(nullptr);
  platform::SourceReport without_capture;
  without_capture.missing_capture =
      "the Wayland desktop (sway) offers no screen capture to this program";
  no_capture.fakes.sources->set_report(without_capture);
  testing::CommandHarness h2(no_capture.state);
  commands::register_tracking_commands(h2.registry, no_capture.services);
  no_capture.state.is_tracking->set(true);
  no_capture.state.last_heartbeat->set(no_capture.clock->now_utc());
  EXPECT_EQ(h2.call("get_tracking_health").value,
            R"({"is_healthy":false,"is_tracking":true,"last_heartbeat":"2024-01-15T09:00:00+00:00",)"
            R"("missing_sources":["the Wayland desktop (sway) offers no screen capture to this )"
            R"(program"],"screenshots_missing":"the Wayland desktop (sway) offers no screen )"
            R"(capture to this program","seconds_since_heartbeat":0,"status":"degraded"})");
}
TEST_F(TrackingCommands, IdleThresholdReadsRepairsOrFallsBack) {
  // No row: the default, stored.
  EXPECT_EQ(harness.call("get_idle_threshold").value, 300);
  EXPECT_EQ(stored_threshold(), "300");
  EXPECT_TRUE(console.lines().empty());

  struct Case {
    std::string stored;
    uint64_t answer;
    std::string stored_after;
    std::string err;
  };
  const Case cases[] = {
      {"60", 60, "60", ""},
      {"+120", 120, "+120", ""},
      {"86400", 86400, "86400", ""},
      {"59", 300, "300", "⚠️ Invalid idle threshold: 59s (minimum: 60s), using default"},
      {"0", 300, "300", "⚠️ Invalid idle threshold: 0s (minimum: 60s), using default"},
      {" 120", 300, " 120",
       "⚠️ Failed to parse idle threshold: invalid digit found in string, using default"},
      {"12.5", 300, "12.5",
       "⚠️ Failed to parse idle threshold: invalid digit found in string, using default"},
      {"-5", 300, "-5",
       "⚠️ Failed to parse idle threshold: invalid digit found in string, using default"},
      {"", 300, "",
       "⚠️ Failed to parse idle threshold: cannot parse integer from empty string, using "
       "default"},
      {"18446744073709551616", 300, "18446744073709551616",
       "⚠️ Failed to parse idle threshold: number too large to fit in target type, using "
       "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    store_threshold(c.stored);
    console.clear();
    auto a = harness.call("get_idle_threshold");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, c.answer);
    EXPECT_EQ(stored_threshold(), c.stored_after);
    EXPECT_EQ(console.err_lines(), c.err.empty() ? Lines{} : Lines{c.err});
  }

  probe.exec("DROP TABLE settings");
  console.clear();
  EXPECT_EQ(harness.call("get_idle_threshold").value, 300);
  EXPECT_EQ(console.err_lines(),
            (Lines{"⚠️ Database error getting idle threshold: no such table: settings, using "
                   "default"}));
}

TEST_F(TrackingCommands, SetIdleThreshold) {
  store_threshold("120");
  struct Case {
    json args;
    std::string error;
  };
  const Case refused[] = {
      {{{"seconds", 59}}, "Idle threshold must be at least 60 seconds"},
      {{{"seconds", 0}}, "Idle threshold must be at least 60 seconds"},
      {{{"seconds", -5}},
       "invalid args `seconds` for command `set_idle_threshold`: invalid value: integer `-5`, "
       "expected u64"},
      {{{"seconds", 30.5}},
       "invalid args `seconds` for command `set_idle_threshold`: invalid type: floating point "
       "`30.5`, expected u64"},
      {{{"seconds", "60"}},
       "invalid args `seconds` for command `set_idle_threshold`: invalid type: string \"60\", "
       "expected u64"},
      {json::object(), "command set_idle_threshold missing required key seconds"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(harness.call("set_idle_threshold", c.args).error(), c.error);
    EXPECT_EQ(stored_threshold(), "120");
  }
  EXPECT_TRUE(console.lines().empty());

  EXPECT_EQ(harness.call("set_idle_threshold", {{"seconds", 60}}).value,
            "Idle threshold set to 60 seconds");
  EXPECT_EQ(stored_threshold(), "60");
  EXPECT_EQ(console.out_lines(), (Lines{"✅ Idle threshold set to 60 seconds"}));
  EXPECT_EQ(harness.call("set_idle_threshold", {{"seconds", 18446744073709551615ull}}).value,
            "Idle threshold set to 18446744073709551615 seconds");

  probe.exec("DROP TABLE settings");
  EXPECT_EQ(harness.call("set_idle_threshold", {{"seconds", 90}}).error(),
            "Database error: no such table: settings");
}

// Start and stop with the tasks parked on a manual clock; each tracking task owns one tracker of
// the scripted desktop (the state's own tracker is the first one alive).
class TrackingStartStop : public TrackingCommands {
 protected:
  TrackingStartStop() {
    fixture.clock->set_auto_advance(false);
    fixture.desktop->set_window("code", "main.cpp");
  }
  ~TrackingStartStop() override {
    fixture.state.is_tracking->set(false);
    fixture.state.generations.tracking->bump();
    // The tasks end at their next pass, the watchdogs at their next tick.
    for (int i = 0;
         i < 100 && (fixture.desktop->trackers_alive() > 1 || fixture.clock->sleepers() > 0); ++i) {
      fixture.clock->advance(61s);
      std::this_thread::sleep_for(20ms);
    }
  }
  // Waits until exactly `tasks` tracking tasks hold a tracker and every thread has parked.
  bool settled(int tasks) {
    for (int i = 0; i < 300; ++i) {
      if (fixture.desktop->trackers_alive() == 1 + tasks) {
        std::this_thread::sleep_for(20ms);
        if (fixture.desktop->trackers_alive() == 1 + tasks) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(TrackingStartStop, OneTaskPairWhateverTheCalls) {
  EXPECT_EQ(harness.call("stop_tracking").value, "Tracking stopped");  // already off
  fixture.clock->advance(7s);
  EXPECT_EQ(harness.call("start_tracking").value, "Tracking started");
  EXPECT_EQ(harness.call("start_tracking").value, "Already tracking");
  EXPECT_TRUE(settled(1));
  EXPECT_EQ(fixture.desktop->trackers_made(), 2);
  EXPECT_TRUE(fixture.state.is_tracking->get());
  EXPECT_EQ(fixture.state.last_heartbeat->get(), fixture.clock->now_utc());
  auto health = json::parse(harness.call("get_tracking_health").value.get<std::string>());
  EXPECT_EQ(health["status"], "healthy");

  // A quick stop and start: the older task ends at its next pass, one task stays.
  EXPECT_EQ(harness.call("stop_tracking").value, "Tracking stopped");
  EXPECT_FALSE(fixture.state.is_tracking->get());
  EXPECT_EQ(harness.call("start_tracking").value, "Tracking started");
  fixture.clock->advance(6s);
  EXPECT_TRUE(settled(1));
  EXPECT_EQ(fixture.desktop->trackers_made(), 3);

  EXPECT_EQ(harness.call("stop_tracking").value, "Tracking stopped");
  fixture.clock->advance(6s);
  EXPECT_TRUE(settled(0));
}

TEST_F(TrackingStartStop, ConcurrentStartsStartOnePair) {
  std::vector<std::shared_ptr<testing::RecordingReply>> replies;
  for (int i = 0; i < 8; ++i) {
    platform::InvokeRequest r;
    r.command = "start_tracking";
    replies.push_back(std::make_shared<testing::RecordingReply>());
    r.reply = platform::Reply(replies.back());
    ASSERT_TRUE(harness.dispatch(std::move(r)));
  }
  int started = 0;
  for (auto& reply : replies) {
    auto a = reply->wait();
    ASSERT_TRUE(a);
    if (a->value == "Tracking started") ++started;
  }
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(settled(1));
  EXPECT_EQ(fixture.desktop->trackers_made(), 2);
}

}  // namespace
}  // namespace zarno
