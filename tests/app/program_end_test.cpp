#include "app/program_end.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "fixtures/command_state.h"
#include "fixtures/eventually.h"
#include "testing/fake_services.h"
#include "tracker/tracking_loop.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;

// The state of the fixture, handed over the way start-up hands its own.
std::shared_ptr<AppState> shared_state(testing::CommandState& cs) {
  return std::shared_ptr<AppState>(std::shared_ptr<void>(), &cs.state);
}

// Tracking in one window: 3 s after the task's first pass (its next pass is due at 5 s).
void track_three_seconds(testing::CommandState& cs) {
  cs.clock->set_auto_advance(false);
  cs.desktop->set_window("code", "main.cpp");
  cs.state.screenshot_loop_running->set(true);
  cs.state.ai_processing_enabled->set(true);
  ASSERT_TRUE(start_tracking(TrackingShared{cs.state.db, cs.state.is_tracking,
                                            cs.state.last_heartbeat, cs.state.generations.tracking},
                             cs.desktop->factory(), cs.clock));
  ASSERT_TRUE(testing::eventually([&] { return cs.clock->sleepers() >= 2; }));
  cs.clock->advance(3s);
}

bool closed(testing::CommandState& cs) {
  auto read = cs.state.db->with([](Database& db) { return db.get_setting("x"); });
  return !read.ok() && read.error() == "the database is closed";
}

TEST(ProgramEnd, TheSaveStoresTheOpenActivityEndsTheTasksAndClosesTheDatabase) {
  testing::CommandState cs;
  auto desktop = std::make_shared<FakeDesktopSources>(cs.desktop);
  cs.state.desktop = desktop;
  track_three_seconds(cs);
  const uint64_t screenshots = cs.state.generations.screenshots->current();
  const uint64_t sync = cs.state.generations.sync->current();

  EXPECT_TRUE(finish_program(shared_state(cs)));
  auto probe = cs.probe();
  EXPECT_EQ(probe.rows("SELECT app_name, duration_seconds, focus_duration_seconds FROM activities"),
            (std::vector<std::vector<std::string>>{{"code", "0", "3"}}));
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM open_activities"), "0");
  EXPECT_FALSE(cs.state.is_tracking->get());
  EXPECT_FALSE(cs.state.screenshot_loop_running->get());
  EXPECT_FALSE(cs.state.ai_processing_enabled->get());
  EXPECT_GT(cs.state.generations.screenshots->current(), screenshots);
  EXPECT_GT(cs.state.generations.sync->current(), sync);
  EXPECT_TRUE(desktop->ended());  // what the sources put into the desktop is taken back
  EXPECT_TRUE(closed(cs));
}

TEST(ProgramEnd, ADatabaseBusyPastTheLimitStillEndsAndSaysSo) {
  testing::CommandState cs;
  auto desktop = std::make_shared<FakeDesktopSources>(cs.desktop);
  cs.state.desktop = desktop;
  track_three_seconds(cs);
  console::Capture capture;
  {
    auto held = cs.state.db->lock();  // a task stuck inside the database
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(finish_program(shared_state(cs), 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    // The desktop stops calling a program that is going, even while the save is stuck.
    EXPECT_TRUE(desktop->ended());
  }
  EXPECT_EQ(capture.err_lines(),
            (std::vector<std::string>{"⚠️ The database stayed busy: ending without waiting for "
                                      "the activity in progress to be saved"}));
  // Once free, the save still completes; waiting for its end (not only the closed file) keeps the
  // fixture alive until the save's last step has let go of the state.
  EXPECT_TRUE(finish_program(shared_state(cs), 10s));
  EXPECT_TRUE(closed(cs));
  EXPECT_EQ(cs.probe().value("SELECT COUNT(*) FROM activities"), "1");
}

}  // namespace
}  // namespace zarno
