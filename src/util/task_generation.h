// TaskGeneration: one counter per kind of background task (tracking, screenshots, AI, sync). Every
// start, stop and restart bumps it; a task remembers the number it was started with and ends at
// the top of its next pass once that number is no longer current, so a quick stop-start never
// leaves two tasks of one kind writing. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zarno {

class TaskGeneration {
 public:
  // Makes every earlier generation stale and returns the new current one.
  uint64_t bump() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  uint64_t current() const { return value_.load(std::memory_order_acquire); }
  bool is_current(uint64_t generation) const { return current() == generation; }

 private:
  std::atomic<uint64_t> value_{0};
};

using SharedGeneration = std::shared_ptr<TaskGeneration>;

}  // namespace zarno
