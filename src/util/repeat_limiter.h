// RepeatLimiter: lets a failure line through at most once per period for the same cause, so a
// store that fails at every pass (a read-only database, a full disk) is said without flooding
// the console. Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "util/clock.h"

namespace zarno {

class RepeatLimiter {
 public:
  explicit RepeatLimiter(std::chrono::nanoseconds period = std::chrono::minutes(1))
      : period_(period) {}

  // True when `cause` was not let through during the period before `now`; records it.
  bool should_report(const std::string& cause, MonoTime now) {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = last_.try_emplace(cause, now);
    if (fresh) return true;
    if (now - it->second < period_) return false;
    it->second = now;
    return true;
  }

 private:
  const std::chrono::nanoseconds period_;
  std::mutex mutex_;
  std::map<std::string, MonoTime> last_;
};

}  // namespace zarno
