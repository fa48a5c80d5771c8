#include "tracker/tracking_loop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "db/store_backlog.h"
#include "fixtures/console_lines.h"
#include "fixtures/full_disk_vfs.h"
#include "fixtures/temp_database.h"
#include "tracker/tracking_test_support.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::TrackingWorld;

// One stored row, compared on the fields the loop sets.
struct Row {
  std::string app;
  std::string title;
  int64_t start;  // seconds since the world began
  int32_t duration;
  int32_t focus;
  bool active;
  std::optional<std::string> meeting;
  std::optional<std::string> category;
};

void expect_rows(TrackingWorld& world, const std::vector<Row>& expected, int64_t first_id = 1) {
  std::vector<Activity> rows = world.stored();
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](const Activity& a) { return a.id.value_or(0) < first_id; }),
             rows.end());
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const Activity& a = rows[i];
    const Row& e = expected[i];
    EXPECT_EQ(a.app_name, e.app);
    EXPECT_EQ(a.window_title, e.title);
    EXPECT_EQ(a.timestamp, to_rfc3339(world.at(e.start)));
    EXPECT_EQ(a.duration_seconds, e.duration);
    EXPECT_EQ(a.focus_duration_seconds, e.focus);
    EXPECT_EQ(a.is_active, e.active);
    EXPECT_EQ(a.is_meeting, e.meeting.has_value());
    EXPECT_EQ(a.meeting_platform, e.meeting);
    EXPECT_EQ(a.category, e.category);
    EXPECT_FALSE(a.synced_to_cloud);
    EXPECT_FALSE(a.url.has_value());
    EXPECT_FALSE(a.project_name.has_value());
  }
}

using testing::count_lines;

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class TrackingLoopTest : public ::testing::Test {
 protected:
  console::Capture capture_;
  TrackingWorld world_;
};

TEST_F(TrackingLoopTest, ChangesCloseActivitiesWithActiveAndElapsedSeconds) {
  Activity seed;
  seed.timestamp = "2024-01-01T00:00:00+00:00";
  seed.app_name = "code";
  seed.category = "Development";
  ASSERT_TRUE(world_.shared.db->with([&](Database& db) { return db.insert_activity(seed); }).ok());

  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t < 60) return fake_window("code", "main.cpp");
    if (t < 90) return fake_window("chrome", "Meet - abc-defg-hij - Google Chrome");
    if (t >= 120) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();

  // The first pass opened "code" without storing; each change stored the closed one, the stop
  // stored the open one.
  expect_rows(world_,
              {{"code", "main.cpp", 0, 60, 60, true, std::nullopt, "Development"},
               {"chrome", "Meet - abc-defg-hij - Google Chrome", 60, 30, 30, true, "Google Meet",
                std::nullopt},
               {"code", "main.cpp", 90, 30, 35, true, std::nullopt, "Development"}},
              2);
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{"🚀 Tracking loop started",
                                                            "⏹️  Tracking loop stopped by user",
                                                            "⏹️  Tracking loop stopped"}));
  EXPECT_TRUE(capture_.err_lines().empty());
  EXPECT_EQ(world_.shared.last_heartbeat->get(), world_.at(120));
  EXPECT_EQ(world_.desktop->trackers_alive(), 0) << "the task releases its tracker";
}

TEST_F(TrackingLoopTest, AnActivityThatTurnsIdleIsSplit) {
  world_.set_setting("idle_threshold_seconds", "+60");
  world_.desktop->set_idle_script([&]() -> Result<uint64_t> {
    const int64_t t = world_.t();
    return static_cast<uint64_t>(t < 100 ? 0 : (t - 100) * 1000);
  });
  world_.desktop->set_script([&] {
    if (world_.t() >= 400) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  expect_rows(world_, {{"code", "main.cpp", 0, 155, 160, true, std::nullopt, std::nullopt},
                       {"code", "main.cpp", 160, 0, 245, false, std::nullopt, std::nullopt}});
}

TEST_F(TrackingLoopTest, IdleThresholdSettingTexts) {
  const std::pair<std::optional<std::string>, uint64_t> cases[] = {
      {"+60", 60},  {"60", 60},          {"0", 0},
      {"60 ", 300}, {"-1", 300},         {"abc", 300},
      {"", 300},    {std::nullopt, 300}, {"18446744073709551616", 300}};
  for (const auto& [text, value] : cases) EXPECT_EQ(idle_threshold_from_setting(text), value);

  // A stored 0 makes every pass inactive; an idle-test error counts as inactive too.
  world_.set_setting("idle_threshold_seconds", "0");
  world_.desktop->set_script([&] {
    if (world_.t() >= 50) world_.stop();
    return fake_window("code", "x");
  });
  world_.run_loop();
  expect_rows(world_, {{"code", "x", 0, 0, 55, false, std::nullopt, std::nullopt}});
}

TEST_F(TrackingLoopTest, LockScreenForSeventyMinutesEndsByTheGapRule) {
  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t < 60) return fake_window("code", "main.cpp");
    if (t < 60 + 4200) return fake_window("LogonUI.exe", "");
    if (t >= 4320) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  // The lock-screen row ends at the last pass before the long-lock state, without the cap.
  // The change pass into the lock screen is inactive, so it adds no active seconds.
  expect_rows(world_, {{"code", "main.cpp", 0, 55, 60, true, std::nullopt, std::nullopt},
                       {"System", "", 60, 0, 3600, false, std::nullopt, std::nullopt},
                       {"code", "main.cpp", 4265, 55, 60, true, std::nullopt, std::nullopt}});
  const auto out = capture_.out_lines();
  EXPECT_EQ(count_lines(out, "🔒 Lock screen detected, starting timer"), 1u);
  EXPECT_EQ(count_lines(out, "⏸️  Lock screen for >60 min, stopping tracking for this session"), 20u);
  EXPECT_EQ(count_prefix(out, "⏸️  Capping"), 0u);
}

TEST_F(TrackingLoopTest, LockScreenLeftSoonAfterTheHourIsCapped) {
  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t < 3700) return fake_window("lockapp.exe", "Lock screen");
    if (t >= 3760) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  expect_rows(world_, {{"System", "Lock screen", 0, 0, 3600, false, std::nullopt, std::nullopt},
                       {"code", "main.cpp", 3725, 35, 40, true, std::nullopt, std::nullopt}});
  const auto out = capture_.out_lines();
  EXPECT_EQ(count_lines(out, "⏸️  Capping lock screen activity at 60 minutes (was 62 min)"), 1u);
  EXPECT_EQ(count_lines(out, "⏸️  Lock screen for >60 min, stopping tracking for this session"), 4u);
}

TEST_F(TrackingLoopTest, LockScreenKeywordInAnyTitleMakesInactivePasses) {
  world_.desktop->set_script([&] {
    if (world_.t() >= 20) world_.stop();
    return fake_window("gnome-control-center", "Settings \u2013 LOCK Screen");
  });
  world_.run_loop();
  expect_rows(world_, {{"gnome-control-center", "Settings \u2013 LOCK Screen", 0, 0, 25, false,
                        std::nullopt, std::nullopt}});
  EXPECT_EQ(count_lines(capture_.out_lines(), "🔒 Lock screen detected, starting timer"), 1u);
}

TEST_F(TrackingLoopTest, PauseOverFiveMinutesEndsTheActivityAtTheLastPass) {
  bool paused = false;
  world_.desktop->set_script([&] {
    if (world_.t() == 100 && !paused) {
      paused = true;
      world_.clock->advance(360s);  // the machine was held up between two passes
    }
    if (world_.t() >= 500) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  expect_rows(world_, {{"code", "main.cpp", 0, 95, 95, true, std::nullopt, std::nullopt},
                       {"code", "main.cpp", 460, 40, 45, true, std::nullopt, std::nullopt}});
  EXPECT_TRUE(capture_.err_lines().empty());
}

// A read that comes much later than the sleeps since the last one explain (a process stopped
// or frozen by an unannounced suspend, a display that stopped answering) counts none of that time:
// the open activity ends one pass after the last read, with the active seconds counted up to it,
// and a new one starts at the late read. A delay within one pass, and the waits of the error
// backoff, are no freeze.
TEST_F(TrackingLoopTest, FrozenTimeIsNeitherFocusNorActiveTime) {
  struct Case {
    const char* name;
    std::function<void(TrackingWorld&)> at_20;  // runs inside the window query at t = 20
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"frozen 35 s",
       [](TrackingWorld& w) { w.clock->advance(35s); },
       {{"code", "main.cpp", 0, 15, 20, true, std::nullopt, std::nullopt},
        {"code", "main.cpp", 55, 45, 50, true, std::nullopt, std::nullopt}}},
      {"frozen 130 s",
       [](TrackingWorld& w) { w.clock->advance(130s); },
       {{"code", "main.cpp", 0, 15, 20, true, std::nullopt, std::nullopt},
        {"code", "main.cpp", 150, 45, 50, true, std::nullopt, std::nullopt}}},
      {"late by 4 s, within a pass",
       [](TrackingWorld& w) { w.clock->advance(4s); },
       {{"code", "main.cpp", 0, 104, 109, true, std::nullopt, std::nullopt}}},
      {"one failed query and its backoff",
       [](TrackingWorld&) {},
       {{"code", "main.cpp", 0, 102, 107, true, std::nullopt, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingWorld world;
    bool acted = false;
    world.desktop->set_script([&]() -> FakeWindowAnswer {
      if (world.t() == 20 && !acted) {
        acted = true;
        c.at_20(world);
        if (std::string(c.name).starts_with("one failed")) return Error{"X connection lost"};
      }
      // Each case runs its length of worked time after the freeze.
      if (world.t() >= (c.rows.size() > 1 ? c.rows[1].start + 45 : 100)) world.stop();
      return fake_window("code", "main.cpp");
    });
    world.run_loop();
    expect_rows(world, c.rows);
  }
}

TEST_F(TrackingLoopTest, SystemApplicationsAreSkippedButRefreshTheHeartbeat) {
  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t == 400) {
      EXPECT_EQ(world_.shared.last_heartbeat->get(), world_.at(395));
    }
    if (t < 50) return fake_window("code", "main.cpp");
    if (t >= 250 && t < 300) return fake_window("dwm.exe", "anything");
    if (t < 450) return fake_window("explorer.exe", "");
    if (t < 480) return fake_window("explorer.exe", "Documents");
    if (t >= 500) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  // The skipped passes keep the last pass at 45, so the gap rule closes "code" there.
  expect_rows(world_, {{"code", "main.cpp", 0, 45, 45, true, std::nullopt, std::nullopt},
                       {"System", "Documents", 450, 30, 30, true, std::nullopt, std::nullopt},
                       {"code", "main.cpp", 480, 20, 25, true, std::nullopt, std::nullopt}});
}

// A window the desktop names to no source (a Wayland window seen through Xwayland) ends the open
// activity; its stretch is credited to nobody, not to the window that comes back.
TEST_F(TrackingLoopTest, AnUnnamedWindowEndsTheOpenActivityAndItsTimeIsNobodys) {
  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t >= 50 && t < 100) return FakeWindowAnswer{ActiveWindow{}};
    if (t >= 150) world_.stop();
    return fake_window("xterm", "shell");
  });
  world_.run_loop();
  expect_rows(world_, {{"xterm", "shell", 0, 50, 50, true, std::nullopt, std::nullopt},
                       {"xterm", "shell", 100, 50, 55, true, std::nullopt, std::nullopt}});
  EXPECT_EQ(world_.shared.last_heartbeat->get(), world_.at(150));
}

TEST_F(TrackingLoopTest, WhileTheSystemSleepsNothingIsRecordedAndNoHeartbeat) {
  world_.clock->on_sleep = [&](std::chrono::nanoseconds) {
    const int64_t t = world_.t();
    if (t == 50) world_.events->sleeping.store(true);
    if (t == 600) {
      EXPECT_EQ(world_.shared.last_heartbeat->get(), world_.at(50));
    }
    if (t >= 700) world_.events->sleeping.store(false);
  };
  world_.desktop->set_script([&] {
    if (world_.t() >= 760) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  expect_rows(world_, {{"code", "main.cpp", 0, 50, 50, true, std::nullopt, std::nullopt},
                       {"code", "main.cpp", 705, 55, 60, true, std::nullopt, std::nullopt}});
  EXPECT_EQ(world_.desktop->window_queries(), 11 + 12);
}

TEST_F(TrackingLoopTest, TwentyErrorsBackOffAndTheTwentyFirstEndsTheTask) {
  world_.run_loop();  // the desktop answers "No foreground window" throughout
  const auto err = capture_.err_lines();
  ASSERT_EQ(err.size(), 21u + 20u + 2u);
  std::vector<int> waits;
  for (const auto& line : err) {
    int w = 0;
    if (sscanf(line.c_str(), "⏳ Waiting %d seconds before retry...", &w) == 1) waits.push_back(w);
  }
  EXPECT_EQ(waits, (std::vector<int>{2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                     22, 24, 26, 28, 30, 30, 30, 30, 30, 30}));
  EXPECT_EQ(err[0], "❌ Failed to get active window (error #1 consecutive): No foreground window");
  EXPECT_EQ(err[err.size() - 3],
            "❌ Failed to get active window (error #21 consecutive): No foreground window");
  EXPECT_EQ(err[err.size() - 2],
            "❌ FATAL: Too many consecutive errors (21), stopping tracking loop");
  EXPECT_EQ(err.back(), "❌ This usually indicates a system-level issue with window tracking");
  EXPECT_EQ(world_.clock->total_slept(), 490s);
  EXPECT_TRUE(world_.shared.is_tracking->get()) << "an end by failure leaves tracking on";
  EXPECT_EQ(world_.shared.last_heartbeat->get(), world_.start) << "errors refresh no heartbeat";
  // The heartbeat line still comes; nothing is open.
  EXPECT_EQ(count_lines(capture_.out_lines(),
                  "💓 Tracking loop heartbeat - Active for 5 minutes, "
                  "tracking: waiting"),
            1u);
  EXPECT_EQ(capture_.out_lines().back(), "⏹️  Tracking loop stopped");
}

TEST_F(TrackingLoopTest, ElevenExceptionsEndTheTaskAndTheOpenActivityIsStored) {
  world_.desktop->queue({fake_window("code", "main.cpp"), fake_window("code", "main.cpp")});
  world_.desktop->queue(std::vector<FakeWindowAnswer>(5, Error{"Cannot open X display :0"}));
  world_.desktop->set_answer(FakeThrow{"boom"});
  world_.run_loop();
  const auto err = capture_.err_lines();
  // Five errors and six exceptions share one count, which reaches 11.
  EXPECT_EQ(count_prefix(err, "❌ Failed to get active window"), 5u);
  EXPECT_EQ(count_lines(err,
                  "❌ CRITICAL: Tracking loop panicked: the foreground-window query raised an "
                  "exception"),
            6u);
  EXPECT_EQ(err.back(), "❌ FATAL: Too many consecutive errors (11), stopping tracking");
  // Passes at 0 and 5, then only failures: the row ends one pass after the last look at the
  // window, not at the end of the failures 85 s later.
  expect_rows(world_, {{"code", "main.cpp", 0, 5, 10, true, std::nullopt, std::nullopt}});
}

TEST_F(TrackingLoopTest, OneSuccessClearsTheFailureCount) {
  std::vector<FakeWindowAnswer> answers(10, FakeThrow{"boom"});
  answers.push_back(fake_window("code", "main.cpp"));
  answers.insert(answers.end(), 10, FakeThrow{"boom"});
  world_.desktop->queue(answers);
  world_.desktop->set_answer(fake_window("code", "main.cpp"));
  world_.clock->on_sleep = [&](std::chrono::nanoseconds) {
    if (world_.t() >= 200) world_.stop();
  };
  world_.run_loop();
  EXPECT_EQ(count_prefix(capture_.err_lines(), "❌ FATAL"), 0u);
  EXPECT_EQ(count_prefix(capture_.err_lines(), "❌ CRITICAL"), 20u);
}

TEST_F(TrackingLoopTest, HeartbeatLineEveryFiveMinutes) {
  world_.desktop->set_script([&] {
    if (world_.t() >= 620) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  const auto out = capture_.out_lines();
  EXPECT_EQ(count_lines(out, "💓 Tracking loop heartbeat - Active for 5 minutes, tracking: code"), 1u);
  EXPECT_EQ(count_lines(out, "💓 Tracking loop heartbeat - Active for 10 minutes, tracking: code"), 1u);
  EXPECT_EQ(count_prefix(out, "💓"), 2u);
}

TEST_F(TrackingLoopTest, ADayOfOneWindowIsOneRowStoredAtTheStop) {
  world_.desktop->set_script([&] {
    if (world_.t() >= 86400) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  expect_rows(world_, {{"code", "main.cpp", 0, 86400, 86405, true, std::nullopt, std::nullopt}});
  EXPECT_EQ(count_prefix(capture_.out_lines(), "💓 Tracking loop heartbeat"), 288u);
}

// Each row is recorded with the user of the session at the time it is stored; after a logout
// rows are unowned.
TEST_F(TrackingLoopTest, RowsCarryTheSessionsUser) {
  world_.shared.session_user->set("user-1");
  world_.desktop->set_script([&] {
    if (world_.t() >= 60) world_.stop();
    return world_.t() < 30 ? fake_window("code", "main.cpp") : fake_window("mail", "Inbox");
  });
  world_.clock->on_sleep = [&](std::chrono::nanoseconds) {
    if (world_.t() >= 30) world_.shared.session_user->set(std::nullopt);
  };
  world_.run_loop();
  testing::SqliteProbe probe(world_.dir / "zarno.db");
  EXPECT_EQ(probe.rows("SELECT app_name, COALESCE(owner_user_id, 'NULL') FROM activities ORDER "
                       "BY id"),
            (std::vector<std::vector<std::string>>{{"code", "user-1"}, {"mail", "NULL"}}));
}

TEST_F(TrackingLoopTest, StopUnderOneSecondStoresNothingAndPrintsBothLines) {
  world_.desktop->set_window("code", "main.cpp");
  world_.clock->on_sleep = [&](std::chrono::nanoseconds) {
    world_.stop();
    world_.clock->set_utc(world_.clock->now_utc() - 4500ms);  // the next pass is 0.5 s later
  };
  world_.run_loop();
  EXPECT_TRUE(world_.stored().empty());
  EXPECT_EQ(capture_.out_lines(), (std::vector<std::string>{"🚀 Tracking loop started",
                                                            "⏹️  Tracking loop stopped by user",
                                                            "⏹️  Tracking loop stopped"}));
}

TEST_F(TrackingLoopTest, ClockSetBackAddsNoNegativeActiveSeconds) {
  bool moved = false;
  world_.desktop->set_script([&] {
    if (world_.t() == 30 && !moved) {
      moved = true;
      world_.clock->set_utc(world_.at(-30));
    }
    if (moved && world_.t() >= 30) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  // 25 s before the jump, nothing for the jump, 60 s after it.
  expect_rows(world_, {{"code", "main.cpp", 0, 85, 35, true, std::nullopt, std::nullopt}});
}

TEST_F(TrackingLoopTest, TitlesAreStoredAsValidUtf8) {
  world_.desktop->set_script([&] {
    if (world_.t() >= 10) world_.stop();
    return fake_window("code", "bad \xFF byte");
  });
  world_.run_loop();
  expect_rows(world_,
              {{"code", "bad \xEF\xBF\xBD byte", 0, 10, 15, true, std::nullopt, std::nullopt}});
}

// A task replaced while its window query hung (a display that stopped answering past the
// watchdog's limit) stores nothing past its last read and one pass: the new task has that time.
TEST_F(TrackingLoopTest, ANewerGenerationEndsTheTaskAfterStoringItsActivity) {
  world_.desktop->set_script([&] {
    if (world_.t() == 20) {
      world_.shared.generation->bump();
      world_.clock->advance(200s);
    }
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  expect_rows(world_, {{"code", "main.cpp", 0, 15, 20, true, std::nullopt, std::nullopt}});
  EXPECT_TRUE(world_.shared.is_tracking->get());
  EXPECT_EQ(count_lines(capture_.out_lines(), "⏹️  Tracking loop stopped"), 1u);
}

TEST_F(TrackingLoopTest, AFailedInsertAtAChangeIsReportedAndTheLoopGoesOn) {
  testing::SqliteProbe probe(world_.dir / "zarno.db");
  world_.shared.db->with([](Database& db) { sqlite3_busy_timeout(db.raw_handle(), 0); });
  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t == 30) probe.exec("BEGIN EXCLUSIVE");
    if (t == 35) probe.exec("COMMIT");
    if (t >= 60) world_.stop();
    return fake_window(t < 30 ? "code" : "firefox", t < 30 ? "main.cpp" : "Docs");
  });
  world_.run_loop();
  EXPECT_EQ(capture_.err_lines(),
            (std::vector<std::string>{
                "❌ Failed to insert activity: database is locked", "   App: code, Window: main.cpp",
                "⏳ Kept in memory and stored once the database takes writes again (1 waiting)"}));
  // The refused row waited in memory and was stored at the next pass, before anything else.
  expect_rows(world_, {{"code", "main.cpp", 0, 30, 30, true, std::nullopt, std::nullopt},
                       {"firefox", "Docs", 30, 30, 35, true, std::nullopt, std::nullopt}});
  EXPECT_EQ(count_lines(capture_.out_lines(),
                        "✅ Stored 1 activity kept in memory while the database could not be written"),
            1u);
  EXPECT_FALSE(world_.shared.backlog->health().error);
}

// A disk that fills while windows change every 10 s and is freed 100 s later: every row closed
// meanwhile waits in memory, the health says so, and once writes succeed the rows are stored in
// order, each once, so the stored time is the time worked.
TEST(TrackingLoopFullDisk, RowsRefusedByAFullDiskAreStoredInOrderOnceItHasRoom) {
  testing::FullDiskVfs disk;  // before the world opens its database
  console::Capture capture_;
  TrackingWorld world_;
  std::optional<StoreBacklog::Health> while_full;
  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t == 35) disk.set_full(true);
    if (t == 130) while_full = world_.shared.backlog->health();
    if (t == 135) disk.set_full(false);
    if (t >= 200) world_.stop();
    return (t / 10) % 2 == 0 ? fake_window("code", "main.cpp") : fake_window("firefox", "Docs");
  });
  world_.run_loop();

  ASSERT_TRUE(while_full);
  EXPECT_EQ(while_full->error, "database or disk is full");
  EXPECT_TRUE(while_full->disk_full);
  // From the first refused write: the checkpoint at 35 or the row closed at 40.
  ASSERT_TRUE(while_full->failing_since);
  EXPECT_GE(*while_full->failing_since, world_.at(35));
  EXPECT_LE(*while_full->failing_since, world_.at(40));
  EXPECT_EQ(while_full->waiting_activities, 9u);  // closed at 40, 50, ... 120
  const auto after = world_.shared.backlog->health();
  EXPECT_FALSE(after.error);
  EXPECT_EQ(after.waiting_activities, 0u);

  std::vector<Activity> rows = world_.stored();
  ASSERT_EQ(rows.size(), 21u);
  int64_t expected_start = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(rows[i].timestamp, to_rfc3339(world_.at(expected_start)));
    EXPECT_EQ(rows[i].app_name, i % 2 == 0 ? "code" : "firefox");
    expected_start += rows[i].focus_duration_seconds.value_or(0);
  }
  EXPECT_EQ(expected_start, 205);  // the stop stores the last row up to one pass after its read
  EXPECT_EQ(count_lines(capture_.out_lines(),
                        "✅ Stored 10 activities kept in memory while the database could not be "
                        "written"),
            1u);
  // Said once a minute for the same cause, checkpoint and row alike: at 35 and 95 s.
  const auto err = capture_.err_lines();
  EXPECT_EQ(std::count_if(err.begin(), err.end(),
                          [](const std::string& l) {
                            return l.starts_with("❌ Failed to") &&
                                   l.ends_with(": database or disk is full");
                          }),
            2);
}

// Stores that fail later (another process locks the file, the disk fills) are said, at most once
// a minute for the same cause, rather than losing the time without a word.
TEST_F(TrackingLoopTest, FailingStoresAreSaidAtMostOnceAMinute) {
  testing::SqliteProbe probe(world_.dir / "zarno.db");
  world_.shared.db->with([](Database& db) { sqlite3_busy_timeout(db.raw_handle(), 0); });
  world_.desktop->set_script([&] {
    const int64_t t = world_.t();
    if (t == 30) probe.exec("BEGIN EXCLUSIVE");
    if (t == 200) probe.exec("COMMIT");
    if (t >= 250) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  // Checkpoints due from 60 s on failed at every pass up to 195 s: said at 60, 120 and 180 s.
  EXPECT_EQ(capture_.err_lines(),
            std::vector<std::string>(3, "❌ Failed to save the open activity: database is locked"));
  expect_rows(world_, {{"code", "main.cpp", 0, 250, 255, true, std::nullopt, std::nullopt}});
}

// What a hard kill at t = 130 leaves behind: the open activity as of its last checkpoint (at
// most a minute old), kept apart from the rows the sync reads, and folded in once by the next
// start. The orderly stop replaces the checkpoint by the finished row in one step.
TEST_F(TrackingLoopTest, ACheckpointBoundsWhatAHardKillLosesAndIsFoldedInOnce) {
  const auto killed = world_.dir / "killed.db";
  // The session's user goes with the checkpoint, so the folded row stays in that user's account.
  world_.shared.session_user->set("user-1");
  world_.desktop->set_script([&] {
    if (world_.t() == 130) {
      testing::SqliteProbe probe(world_.dir / "zarno.db");
      EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities"), "0");
      probe.exec("VACUUM INTO '" + killed.string() + "'");
    }
    if (world_.t() >= 200) world_.stop();
    return fake_window("code", "main.cpp");
  });
  world_.run_loop();
  expect_rows(world_, {{"code", "main.cpp", 0, 200, 205, true, std::nullopt, std::nullopt}});
  testing::SqliteProbe live(world_.dir / "zarno.db");
  EXPECT_EQ(live.value("SELECT COUNT(*) FROM open_activities"), "0");

  auto reopened = Database::open(killed, world_.clock);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(reopened->get_unsynced_activities(-1, "user-1")->empty());
  EXPECT_EQ(reopened->fold_open_activities().value_or(-1), 1);
  EXPECT_EQ(reopened->fold_open_activities().value_or(-1), 0);
  auto rows = reopened->get_unsynced_activities(-1, "user-1");
  ASSERT_EQ(rows->size(), 1u);
  // Checkpoints at 5, 60 and 115: none older than a minute.
  EXPECT_EQ((*rows)[0].timestamp, to_rfc3339(world_.at(0)));
  EXPECT_EQ((*rows)[0].duration_seconds, 115);
  EXPECT_EQ((*rows)[0].focus_duration_seconds, 115);
  EXPECT_EQ(testing::SqliteProbe(killed).value("SELECT owner_user_id FROM activities"), "user-1");
  EXPECT_EQ(live.value("SELECT owner_user_id FROM activities"), "user-1");
}

// Stores made from outside the task (a stop command, the program's end, the system going to
// sleep) end the row at once, and the task never stores the same seconds again.
TEST_F(TrackingLoopTest, StoresFromOutsideEndTheRowThenAndAreNeverRepeated) {
  struct Case {
    const char* name;
    AfterStore after;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      // A stop at 22 s: the task notices only at 25 s, the row ends at 22 s.
      {"stop",
       AfterStore::kEnd,
       {{"code", "main.cpp", 0, 20, 22, true, std::nullopt, std::nullopt}}},
      // Going to sleep at 22 s for two minutes: the time asleep is no work; after waking a new
      // row starts and ends at the stop.
      {"sleep",
       AfterStore::kGoOn,
       {{"code", "main.cpp", 0, 20, 22, true, std::nullopt, std::nullopt},
        {"code", "main.cpp", 150, 30, 35, true, std::nullopt, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingWorld world;
    world.clock->on_sleep = [&](std::chrono::nanoseconds) {
      const int64_t t = world.t();
      if (t == 20) {
        world.clock->set_utc(world.at(22));
        if (c.after == AfterStore::kEnd) {
          stop_tracking(world.shared);
        } else {
          store_open_activities(AfterStore::kGoOn);
          world.events->sleeping.store(true);
          world.clock->set_utc(world.at(140));  // frozen while asleep
        }
      }
      if (t >= 140) world.events->sleeping.store(false);
    };
    world.desktop->set_script([&] {
      if (world.t() >= 180) world.stop();
      return fake_window("code", "main.cpp");
    });
    world.run_loop();
    expect_rows(world, c.rows);
  }
}

}  // namespace
}  // namespace zarno
