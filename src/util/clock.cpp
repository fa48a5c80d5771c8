#include "util/clock.h"

#include <iterator>
#include <thread>

namespace zarno {
namespace {

class RealClock final : public Clock {
 public:
  UtcTime now_utc() override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
  MonoTime now_mono() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(d);
  }
};

}  // namespace

std::shared_ptr<Clock> real_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

FakeClock::FakeClock(UtcTime start_utc) : utc_(start_utc), mono_(std::chrono::hours(1000)) {}

UtcTime FakeClock::now_utc() {
  std::lock_guard lock(mutex_);
  return utc_;
}

MonoTime FakeClock::now_mono() {
  std::lock_guard lock(mutex_);
  return mono_;
}

void FakeClock::sleep_for(std::chrono::nanoseconds d) {
  std::unique_lock lock(mutex_);
  if (d <= std::chrono::nanoseconds::zero()) return;
  slept_ += d;
  if (auto_advance_) {
    utc_ += d;
    mono_ += d;
    cv_.notify_all();
    return;
  }
  const MonoTime deadline = mono_ + d;
  const auto parked = deadlines_.insert(deadline);
  cv_.notify_all();
  cv_.wait(lock, [&] { return mono_ >= deadline || auto_advance_; });
  deadlines_.erase(parked);
}

void FakeClock::set_auto_advance(bool on) {
  std::lock_guard lock(mutex_);
  auto_advance_ = on;
  cv_.notify_all();
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  utc_ += d;
  mono_ += d;
  cv_.notify_all();
}

void FakeClock::set_utc(UtcTime t) {
  std::lock_guard lock(mutex_);
  utc_ = t;
}

int FakeClock::sleepers() {
  std::lock_guard lock(mutex_);
  if (auto_advance_) return 0;
  return static_cast<int>(std::distance(deadlines_.upper_bound(mono_), deadlines_.end()));
}

std::chrono::nanoseconds FakeClock::total_slept() {
  std::lock_guard lock(mutex_);
  return slept_;
}

}  // namespace zarno
