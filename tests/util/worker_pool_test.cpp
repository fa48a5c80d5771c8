#include "util/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarno {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, StartsAWorkerForEachBlockedJob) {
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool release = false;
  // Declared last so it ends first: its end waits for the jobs, which still use the above.
  WorkerPool pool("test-pool");
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(pool.post([&] {
      std::unique_lock lock(m);
      ++waiting;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }));
  }
  {
    std::unique_lock lock(m);
    // All six block at once: none waits for a free worker.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return waiting == 6; }));
    release = true;
    cv.notify_all();
  }
  EXPECT_GE(pool.thread_count(), 6u);
}

TEST(WorkerPool, ReusesIdleWorkersAndLetsThemEnd) {
  WorkerPool pool("test-pool", 100ms);
  std::atomic<int> done = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.post([&] { ++done; }));
    while (done <= i) std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(pool.thread_count(), 2u);  // one after another: idle workers take the next job
  for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.thread_count(), 0u);
  ASSERT_TRUE(pool.post([&] { ++done; }));  // a new worker after the idle ones ended
  for (int i = 0; i < 1000 && done < 21; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done, 21);
}

TEST(WorkerPool, DestructionRunsQueuedJobsAndSurvivesThrowingOnes) {
  std::atomic<int> done = 0;
  {
    WorkerPool pool("test-pool");
    pool.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 50; ++i)
      pool.post([&] {
        std::this_thread::sleep_for(1ms);
        ++done;
      });
  }
  EXPECT_EQ(done, 50);
}

}  // namespace
}  // namespace zarno
