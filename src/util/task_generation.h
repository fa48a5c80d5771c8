// TaskGeneration: one counter per kind of background task (tracking, screenshots, AI, sync). Every
// start, stop and restart bumps it; a task remembers the number it was started with and ends at
// the top of its next pass once that number is no longer current, so a quick stop-start never
// leaves two tasks of one kind writing. A task asleep between passes sleeps on the stop token of
// its generation, so a bump wakes it at once and it ends. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace zarno {

class TaskGeneration {
 public:
  // Makes every earlier generation stale, wakes the tasks asleep on its token, and returns the
  // new current one.
  uint64_t bump() {
    std::stop_source stale;
    uint64_t next = 0;
    {
      std::lock_guard lock(mutex_);
      next = value_.fetch_add(1, std::memory_order_acq_rel) + 1;
      stale = std::exchange(source_, std::stop_source());
    }
    stale.request_stop();
    return next;
  }
  uint64_t current() const { return value_.load(std::memory_order_acquire); }
  bool is_current(uint64_t generation) const { return current() == generation; }

  // A token whose stop is requested once `generation` is no longer current (already requested
  // when it is stale now).
  std::stop_token stop_token(uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (value_.load(std::memory_order_acquire) == generation) return source_.get_token();
    std::stop_source stale;
    stale.request_stop();
    return stale.get_token();
  }

 private:
  std::atomic<uint64_t> value_{0};
  std::mutex mutex_;
  std::stop_source source_;
};

using SharedGeneration = std::shared_ptr<TaskGeneration>;

}  // namespace zarno
