#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fixtures/console_lines.h"
#include "tracker/tracking_loop.h"
#include "tracker/tracking_test_support.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::TrackingWorld;

using testing::count_lines;

constexpr const char* kStarted = "🐕 Tracking watchdog started";
constexpr const char* kOff = "🐕 Watchdog: Tracking is off, stopping watchdog";
constexpr const char* kReplaced = "🐕 Watchdog: Tracking was started again, stopping watchdog";
constexpr const char* kFinished = "🐕 Tracking watchdog finished";
constexpr const char* kRestarted = "🔄 Tracking loop restarted by watchdog";
constexpr const char* kWaiting = "⏳ Watchdog: Waiting 10 seconds for tracking loop to exit...";

// The watchdog on the test thread, with a starter that records the generations it is given.
class WatchdogTest : public ::testing::Test {
 protected:
  void run_watchdog() {
    run_tracking_watchdog(
        world_.shared, world_.generation,
        [&](uint64_t g) {
          starts_.push_back(g);
          start_times_.push_back(world_.t());
          if (on_start_) on_start_(g);
        },
        world_.clock);
  }
  // Calls `f` whenever the watchdog begins its 10-second pause.
  void on_pause(std::function<void()> f) {
    world_.clock->on_sleep = [this, f = std::move(f)](std::chrono::nanoseconds d) {
      if (d == 10s) f();
      if (stop_at_ >= 0 && world_.t() >= stop_at_) world_.stop();
    };
  }
  void stop_at(int64_t t) {
    stop_at_ = t;
    if (!world_.clock->on_sleep) on_pause([] {});
  }

  console::Capture capture_;
  TrackingWorld world_;
  std::vector<uint64_t> starts_;
  std::vector<int64_t> start_times_;
  std::function<void(uint64_t)> on_start_;
  int64_t stop_at_ = -1;
};

TEST_F(WatchdogTest, FreshHeartbeatsMeanNoRestartAndItEndsAtTheTickAfterTheStop) {
  world_.clock->on_sleep = [&](std::chrono::nanoseconds) {
    world_.shared.last_heartbeat->set(world_.clock->now_utc());  // a healthy task
    if (world_.t() == 120) world_.stop();
  };
  run_watchdog();
  EXPECT_TRUE(starts_.empty());
  EXPECT_EQ(world_.t(), 180);
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{kStarted, kOff, kFinished}));
  EXPECT_TRUE(capture_.err_lines().empty());
}

TEST_F(WatchdogTest, HeartbeatAgeLimitIs121WholeSeconds) {
  for (const int age : {120, 121}) {
    SCOPED_TRACE(age);
    TrackingWorld world;
    console::Capture capture;
    world.shared.last_heartbeat->set(world.at(-age) - 999ms);  // 120.999 s is still 120
    // Off at the first wait for a next tick (after the restart when there is one).
    world.clock->on_sleep = [&](std::chrono::nanoseconds d) {
      if (d >= 50s) world.stop();
    };
    std::vector<uint64_t> starts;
    run_tracking_watchdog(
        world.shared, world.generation, [&](uint64_t g) { starts.push_back(g); }, world.clock);
    EXPECT_EQ(starts.size(), age == 121 ? 1u : 0u);
    if (age == 121) {
      EXPECT_EQ(capture.err_lines().front(),
                "❌ WATCHDOG ALERT: No tracking heartbeat for 121 seconds!");
    }
  }
}

TEST_F(WatchdogTest, RestartClearsTrackingForTheBreakThenStartsANewGeneration) {
  world_.shared.last_heartbeat->set(world_.at(-121));
  on_pause([&] { EXPECT_FALSE(world_.shared.is_tracking->get()); });
  on_start_ = [&](uint64_t g) {
    EXPECT_TRUE(world_.shared.is_tracking->get());
    EXPECT_TRUE(world_.shared.generation->is_current(g));
    EXPECT_EQ(world_.shared.last_heartbeat->get(), world_.at(10));
    stop_tracking(world_.shared);
  };
  const uint64_t old_generation = world_.generation;
  run_watchdog();
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_GT(starts_[0], old_generation);
  EXPECT_EQ(start_times_[0], 10);
  EXPECT_EQ(capture_.err_lines(),
            (std::vector<std::string>{"❌ WATCHDOG ALERT: No tracking heartbeat for 121 seconds!",
                                      "❌ Tracking loop appears to have died. Attempting to "
                                      "restart...",
                                      kWaiting}));
  EXPECT_EQ(capture_.out_lines(),
            (std::vector<std::string>{kStarted, kRestarted, kOff, kFinished}));
  EXPECT_EQ(world_.t(), 10) << "the stop wakes the wait for the next tick";
}

TEST_F(WatchdogTest, AStopDuringTheBreakWins) {
  world_.shared.last_heartbeat->set(world_.at(-500));
  on_pause([&] { stop_tracking(world_.shared); });
  run_watchdog();
  EXPECT_TRUE(starts_.empty());
  EXPECT_FALSE(world_.shared.is_tracking->get());
  EXPECT_EQ(world_.t(), 0) << "the stop cuts the break short";
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{kStarted, kOff, kFinished}));
}

TEST_F(WatchdogTest, AStartDuringTheBreakWinsToo) {
  world_.shared.last_heartbeat->set(world_.at(-500));
  on_pause([&] {
    // What start_tracking does, without its threads: the flag was clear, so it starts a pair.
    world_.shared.is_tracking->with([&](bool& on) {
      on = true;
      world_.shared.generation->bump();
    });
  });
  run_watchdog();
  EXPECT_TRUE(starts_.empty());
  EXPECT_TRUE(world_.shared.is_tracking->get());
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{kStarted, kReplaced, kFinished}));
}

TEST_F(WatchdogTest, AfterARestartTheEarliestNextOneIsThreeTicksLater) {
  world_.shared.last_heartbeat->set(world_.at(-121));
  stop_at(400);
  run_watchdog();
  EXPECT_EQ(start_times_, (std::vector<int64_t>{10, 190, 370}));
  // Each restart held a newer generation than the one before.
  EXPECT_TRUE(std::is_sorted(starts_.begin(), starts_.end()));
  EXPECT_EQ(starts_.back(), world_.shared.generation->current());
  EXPECT_EQ(world_.t(), 480);
}

TEST_F(WatchdogTest, AWatchdogOfAnOlderStartEndsAtOnce) {
  world_.clock->on_sleep = [&](std::chrono::nanoseconds d) {
    world_.shared.last_heartbeat->set(world_.clock->now_utc());
    if (d == 60s && world_.t() == 0) world_.shared.generation->bump();  // stop and start again
  };
  run_watchdog();
  EXPECT_EQ(world_.t(), 0);
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{kStarted, kReplaced, kFinished}));
}

// The real threads of start_tracking on a manual clock: the test moves time one second at a
// time, each time after every task thread has parked in a sleep.
class TrackingTasksTest : public ::testing::Test {
 protected:
  TrackingTasksTest() {
    world_.clock->set_auto_advance(false);
    world_.shared.is_tracking->set(false);
    world_.desktop->set_window("code", "main.cpp");
  }
  ~TrackingTasksTest() override {
    stop_tracking(world_.shared);
    EXPECT_TRUE(drive([&] { return threads() == 0; }, 120s)) << "threads left running";
  }

  int watchdogs() const {
    const auto out = capture_.out_lines();
    return static_cast<int>(count_lines(out, kStarted)) - static_cast<int>(count_lines(out, kFinished));
  }
  int threads() const { return world_.desktop->trackers_alive() + watchdogs(); }
  // start_tracking, then a wait for its watchdog thread to show up, so that the clock is never
  // moved past a thread that has not run yet.
  bool start() {
    const size_t before = count_lines(capture_.out_lines(), kStarted);
    if (!start_tracking(world_.shared, world_.desktop->factory(), world_.clock)) return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (count_lines(capture_.out_lines(), kStarted) == before) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Steps the clock until `done` holds (true) or `limit` of clock time passed (false).
  bool drive(const std::function<bool()>& done, std::chrono::seconds limit) {
    for (auto left = limit; left > 0s; left -= 1s) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (world_.clock->sleepers() < threads()) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "threads did not park: " << world_.clock->sleepers() << " of "
                        << threads() << " at " << world_.t() << " s";
          return false;
        }
        std::this_thread::yield();
      }
      if (done()) return true;
      max_trackers_ = std::max(max_trackers_, world_.desktop->trackers_alive());
      world_.clock->advance(1s);
    }
    return done();
  }

  console::Capture capture_;
  TrackingWorld world_;
  int max_trackers_ = 0;
};

TEST_F(TrackingTasksTest, OneStartMakesOnePairAndTheStopFlushes) {
  ASSERT_TRUE(start());
  EXPECT_FALSE(start()) << "Already tracking";
  EXPECT_EQ(world_.desktop->trackers_made(), 1);
  EXPECT_TRUE(world_.events->lock_wanted) << "shutdown and sleep wait for tracking's saves";
  EXPECT_EQ(world_.events->lock_requests, 1) << "a refused start asks for no lock";
  ASSERT_TRUE(drive([] { return false; }, 100s) == false);
  stop_tracking(world_.shared);
  EXPECT_FALSE(world_.events->lock_wanted);
  ASSERT_TRUE(drive([&] { return threads() == 0; }, 70s));
  const auto rows = world_.stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].app_name, "code");
  EXPECT_GE(rows[0].focus_duration_seconds.value_or(0), 100);
  EXPECT_EQ(count_lines(capture_.out_lines(), kOff), 1u);
  EXPECT_EQ(max_trackers_, 1);
}

TEST_F(TrackingTasksTest, AQuickStopAndStartLeavesOneTaskAndOneWatchdog) {
  ASSERT_TRUE(start());
  ASSERT_FALSE(drive([] { return false; }, 12s));
  stop_tracking(world_.shared);
  ASSERT_TRUE(start());  // within one pass of the old task
  ASSERT_TRUE(
      drive([&] { return world_.desktop->trackers_alive() == 1 && watchdogs() == 1; }, 70s));
  EXPECT_EQ(world_.desktop->trackers_made(), 2);
  // The old watchdog ended at once (woken by the stop, before or after the new start).
  EXPECT_EQ(count_lines(capture_.out_lines(), kFinished), 1u);
  ASSERT_FALSE(drive([] { return false; }, 10s));
  // The old task's row ends at the stop, before the new task's row begins: no second twice.
  stop_tracking(world_.shared);
  const auto rows = world_.stored();
  ASSERT_EQ(rows.size(), 2u);
  const auto end_of = [](const Activity& a) {
    return *parse_rfc3339(a.timestamp) + std::chrono::seconds(*a.focus_duration_seconds);
  };
  EXPECT_LE(end_of(rows[0]), *parse_rfc3339(rows[1].timestamp));
}

// Replaced tasks and watchdogs wake from their sleeps and end at once: ten quick stops and starts
// leave one pair running without the clock moving at all.
TEST_F(TrackingTasksTest, TenQuickStopsAndStartsLeaveOnePairAtOnce) {
  ASSERT_TRUE(start());
  for (int i = 0; i < 10; ++i) {
    stop_tracking(world_.shared);
    ASSERT_TRUE(start());
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (threads() != 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(world_.desktop->trackers_alive(), 1);
  EXPECT_EQ(watchdogs(), 1);
  EXPECT_EQ(count_lines(capture_.out_lines(), kFinished), 10u);
}

TEST_F(TrackingTasksTest, SleepOverTwoMinutesIsReplacedByTheWatchdogWithOneTaskAtATime) {
  ASSERT_TRUE(start());
  world_.events->sleeping.store(true);
  ASSERT_TRUE(drive([&] { return count_lines(capture_.out_lines(), kRestarted) == 1; }, 200s));
  // The old task, waiting in 5-s steps, ended within the break.
  EXPECT_EQ(world_.desktop->trackers_made(), 2);
  EXPECT_EQ(max_trackers_, 1);
  EXPECT_EQ(count_lines(capture_.out_lines(), "⏹️  Tracking loop stopped by user"), 1u);
  world_.events->sleeping.store(false);
  ASSERT_FALSE(drive([] { return false; }, 30s));
  EXPECT_EQ(world_.desktop->trackers_alive(), 1);
  EXPECT_GT(world_.desktop->window_queries(), 0);
}

// A display that stops answering past the watchdog's limit: the first task's window query hangs
// at 20 s, the watchdog replaces the task, and when the query returns at last the replaced task
// stores nothing past one pass after its last read. Its row and the new task's never overlap,
// and the hung time is nobody's.
TEST_F(TrackingTasksTest, AQueryHungPastTheWatchdogsLimitStoresNoTimeTwice) {
  struct Hang {
    std::mutex m;
    std::condition_variable cv;
    bool hung = false, release = false;
    void end() {
      {
        std::lock_guard lock(m);
        release = true;
      }
      cv.notify_all();
    }
  };
  auto hang = std::make_shared<Hang>();
  world_.desktop->set_script([hang, desktop = world_.desktop.get(), clock = world_.clock,
                              begin = world_.at(20)]() -> FakeWindowAnswer {
    if (desktop->trackers_made() == 1 && clock->now_utc() >= begin) {
      std::unique_lock lock(hang->m);
      hang->hung = true;
      hang->cv.notify_all();
      hang->cv.wait(lock, [&] { return hang->release; });
    }
    return fake_window("code", "main.cpp");
  });
  // Whatever fails below, the hung query returns before the fixture ends the tasks.
  struct EndHang {
    std::shared_ptr<Hang> hang;
    ~EndHang() { hang->end(); }
  } end_hang{hang};
  ASSERT_TRUE(start());
  // A hung query sleeps no more: the clock moves once every other thread has parked.
  while (world_.t() < 260) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      bool hanging = false;
      {
        std::lock_guard lock(hang->m);
        hanging = hang->hung;
      }
      if (world_.clock->sleepers() >= threads() - (hanging ? 1 : 0)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "at " << world_.t() << " s";
      std::this_thread::yield();
    }
    world_.clock->advance(1s);
  }
  EXPECT_EQ(count_lines(capture_.out_lines(), kRestarted), 1u);
  EXPECT_EQ(world_.desktop->trackers_made(), 2);
  hang->end();
  ASSERT_TRUE(drive([&] { return world_.desktop->trackers_alive() == 1; }, 30s));
  ASSERT_FALSE(drive([] { return false; }, 10s));
  stop_tracking(world_.shared);
  auto rows = world_.stored();
  ASSERT_EQ(rows.size(), 2u);
  std::sort(rows.begin(), rows.end(),
            [](const Activity& a, const Activity& b) { return a.timestamp < b.timestamp; });
  const auto at = [&](const Activity& a) { return *parse_rfc3339(a.timestamp); };
  EXPECT_EQ(at(rows[0]), world_.at(0));
  EXPECT_LE(*rows[0].focus_duration_seconds, 20) << "ends one pass after the read at 15 s";
  EXPECT_LE(at(rows[0]) + std::chrono::seconds(*rows[0].focus_duration_seconds), at(rows[1]));
  EXPECT_GE(at(rows[1]), world_.at(180)) << "the new task began after the replacement";
}

TEST_F(TrackingTasksTest, ATaskThatGaveUpIsReplacedAndAnOldOneInBackoffNeverComesBack) {
  // Errors from the start: the task backs off up to 30 s and ends after the 21st error (490 s);
  // the watchdog replaces it at 180 s while it still sleeps in its backoff.
  world_.desktop->set_answer(Error{"Lost connection to X display :0"});
  ASSERT_TRUE(start());
  ASSERT_TRUE(drive([&] { return count_lines(capture_.out_lines(), kRestarted) == 1; }, 300s));
  ASSERT_FALSE(drive([] { return false; }, 60s));
  EXPECT_EQ(world_.desktop->trackers_alive(), 1) << "the replaced task ended at its next pass";
  world_.desktop->set_window("code", "main.cpp");
  ASSERT_FALSE(drive([] { return false; }, 60s));
  EXPECT_EQ(world_.desktop->trackers_alive(), 1);
  EXPECT_GE(world_.shared.last_heartbeat->get(), world_.clock->now_utc() - 6s);
}

}  // namespace
}  // namespace zarno
