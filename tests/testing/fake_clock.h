// FakeClock: a Clock for tests, settable by hand or running as fast as its loops sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>

#include "util/clock.h"

namespace zarno {

// A settable clock for tests. In auto-advance mode (the default) sleep_for moves both times
// forward by the slept duration and returns at once, so one loop runs as fast as it can. In
// manual mode sleep_for blocks until advance() has moved the clock past the sleeper's deadline,
// which lets a test step several threads in lock-step.
class FakeClock : public Clock {
 public:
  explicit FakeClock(UtcTime start_utc = UtcTime(std::chrono::sys_days(std::chrono::year(2024) / 1 /
                                                                       15) +
                                                 std::chrono::hours(9)));

  UtcTime now_utc() override;
  MonoTime now_mono() override;
  void sleep_for(std::chrono::nanoseconds d) override;
  // Runs through sleep_for (so a subclass's sleep_for still sees every sleep); a manual-mode
  // sleeper is released by the stop as by advance().
  void sleep_for_unless(std::chrono::nanoseconds d, std::stop_token stop) override;

  void set_auto_advance(bool on);
  // Moves both clocks forward and wakes sleepers whose deadline has passed.
  void advance(std::chrono::nanoseconds d);
  // Sets the UTC time alone (a wall-clock jump); the monotonic time does not move.
  void set_utc(UtcTime t);
  // Number of threads blocked in sleep_for (manual mode) whose deadline has not come yet; lets a
  // test wait for a loop to park. A sleeper that advance() has released no longer counts, even
  // before its thread runs again.
  int sleepers();
  // Total time slept through sleep_for since construction.
  std::chrono::nanoseconds total_slept();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  UtcTime utc_;
  MonoTime mono_;
  bool auto_advance_ = true;
  std::multiset<MonoTime> deadlines_;
  std::chrono::nanoseconds slept_{0};
};

}  // namespace zarno
