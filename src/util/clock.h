// Clock: the UTC and monotonic time every loop reads, and the sleep between passes. Loops take a
// Clock so tests drive a day of passes in milliseconds with a fake one.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "util/time_text.h"

namespace zarno {

using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Current UTC instant. Thread-safe.
  virtual UtcTime now_utc() = 0;
  // Current monotonic time: never goes back, unaffected by clock changes. Thread-safe.
  virtual MonoTime now_mono() = 0;
  // Blocks the calling thread for `d` of this clock's time (returns at once for d <= 0).
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
  // As sleep_for, but returns as soon as `stop` is requested (at once when it already is). This
  // default cannot be woken: it sleeps in full unless the stop came first.
  virtual void sleep_for_unless(std::chrono::nanoseconds d, std::stop_token stop) {
    if (!stop.stop_requested()) sleep_for(d);
  }
};

// The system clocks and a real sleep. The returned object lives for the whole process.
std::shared_ptr<Clock> real_clock();

}  // namespace zarno
