#include "sync/background_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "fixtures/eventually.h"
#include "sync/sync_world.h"
#include "util/background_thread.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::ScriptedReply;
using testing::SyncWorld;

// Records the fake time of every cycle (its statistics report) and runs `at_cycle` with the
// cycle's number (from 1) on the server's thread.
struct CycleLog {
  std::mutex mutex;
  std::vector<std::chrono::seconds> times;
};

void watch_cycles(SyncWorld& world, CycleLog& log, std::function<void(size_t)> at_cycle) {
  const auto start = world.clock->now_mono();
  world.portal.reply_with(
      "POST", "/api/desktop/sync", [&world, &log, start, at_cycle](const RecordedRequest& r) {
        if (r.body.find("screenshot_stats") != std::string::npos) {
          size_t n = 0;
          {
            std::lock_guard lock(log.mutex);
            log.times.push_back(
                std::chrono::duration_cast<std::chrono::seconds>(world.clock->now_mono() - start));
            n = log.times.size();
          }
          at_cycle(n);
        }
        return ScriptedReply::text(200, "{}");
      });
}

SyncTask task_for(SyncWorld& world, SharedGeneration generation) {
  return SyncTask{std::make_shared<SyncManager>(world.manager()), std::move(generation),
                  world.clock};
}

TEST(BackgroundSyncTest, WithoutAStoredLoginItStopsAtTheFirstTick) {
  SyncWorld world;
  auto generation = std::make_shared<TaskGeneration>();
  console::Capture capture;
  run_background_sync(task_for(world, generation), generation->bump());
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{"🔄 Sync: not logged in, stopping background sync"}));
  EXPECT_EQ(world.portal.request_count(), 0u);
  EXPECT_EQ(world.clock->total_slept(), 0ns);
}

TEST(BackgroundSyncTest, CyclesAtOnceThenEvery120SecondsUntilLogout) {
  SyncWorld world;
  world.log_in();
  for (int i = 0; i < 3; ++i) world.add_activity("w", fmt::format("2024-01-15T08:0{}:00+00:00", i));
  CycleLog log;
  watch_cycles(world, log, [](size_t n) {
    if (n == 3) (void)delete_credentials();
  });
  auto generation = std::make_shared<TaskGeneration>();
  console::Capture capture;
  run_background_sync(task_for(world, generation), generation->bump());
  EXPECT_EQ(log.times, (std::vector<std::chrono::seconds>{0s, 120s, 240s}));
  const auto lines = capture.out_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "✅ Synced 3 activities, 0 AI contexts"), 1);
  EXPECT_EQ(lines.back(), "🔄 Sync: not logged in, stopping background sync");
  EXPECT_EQ(world.clock->total_slept(), 360s);
}

TEST(BackgroundSyncTest, TicksMissedDuringALongCycleComeAtOnce) {
  SyncWorld world;
  world.log_in();
  CycleLog log;
  watch_cycles(world, log, [&world](size_t n) {
    if (n == 1) world.clock->advance(300s);
    if (n == 4) (void)delete_credentials();
  });
  auto generation = std::make_shared<TaskGeneration>();
  console::Capture capture;
  run_background_sync(task_for(world, generation), generation->bump());
  EXPECT_EQ(log.times, (std::vector<std::chrono::seconds>{0s, 300s, 300s, 360s}));
}

TEST(BackgroundSyncTest, ANewerTaskEndsTheOlderOneSilentlyAtItsNextTick) {
  SyncWorld world;
  world.log_in();
  auto generation = std::make_shared<TaskGeneration>();
  CycleLog log;
  watch_cycles(world, log, [&generation](size_t n) {
    if (n == 2) generation->bump();  // a new login started its own task
  });
  console::Capture capture;
  run_background_sync(task_for(world, generation), generation->bump());
  EXPECT_EQ(log.times.size(), 2u);
  for (const auto& line : capture.out_lines()) EXPECT_EQ(line.find("stopping"), std::string::npos);
}

// A task asleep until its next tick ends as soon as a newer one starts, not two minutes later:
// 50 logins in a row leave one task, and none once its generation is bumped too.
TEST(BackgroundSyncTest, ASleepingTaskEndsWhenItsGenerationIsBumped) {
  SyncWorld world;
  world.log_in();
  world.clock->set_auto_advance(false);
  world.portal.set_reply("POST", "/api/desktop/sync", ScriptedReply::text(200, "{}"));
  auto generation = std::make_shared<TaskGeneration>();
  const int before = running_background_threads();
  console::Capture capture;
  for (int i = 0; i < 50; ++i) {
    start_background_sync(task_for(world, generation));
    ASSERT_TRUE(testing::eventually([&] { return world.clock->sleepers() == 1; }));
  }
  EXPECT_TRUE(testing::eventually([&] { return running_background_threads() == before + 1; }))
      << running_background_threads() - before << " tasks still running";
  generation->bump();
  EXPECT_TRUE(testing::eventually([&] { return running_background_threads() == before; }));
}

TEST(BackgroundSyncTest, StartRunsTheTaskOnItsOwnThread) {
  SyncWorld world;
  auto generation = std::make_shared<TaskGeneration>();
  console::Capture capture;
  const uint64_t started = start_background_sync(task_for(world, generation));
  EXPECT_EQ(started, 1u);
  EXPECT_TRUE(generation->is_current(started));
  for (int i = 0; i < 500 && capture.out_lines().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{"🔄 Sync: not logged in, stopping background sync"}));
}

}  // namespace
}  // namespace zarno
