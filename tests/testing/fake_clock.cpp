#include "testing/fake_clock.h"

#include <iterator>

namespace zarno {
namespace {

// The stop token of the sleep_for_unless under way on this thread, read by FakeClock::sleep_for.
thread_local const std::stop_token* t_fake_stop = nullptr;

}  // namespace

FakeClock::FakeClock(UtcTime start_utc) : utc_(start_utc), mono_(std::chrono::hours(1000)) {}

UtcTime FakeClock::now_utc() {
  std::lock_guard lock(mutex_);
  return utc_;
}

MonoTime FakeClock::now_mono() {
  std::lock_guard lock(mutex_);
  return mono_;
}

void FakeClock::sleep_for_unless(std::chrono::nanoseconds d, std::stop_token stop) {
  if (stop.stop_requested()) return;
  std::stop_callback wake(stop, [this] {
    std::lock_guard lock(mutex_);
    cv_.notify_all();
  });
  t_fake_stop = &stop;
  sleep_for(d);
  t_fake_stop = nullptr;
}

void FakeClock::sleep_for(std::chrono::nanoseconds d) {
  std::unique_lock lock(mutex_);
  if (d <= std::chrono::nanoseconds::zero()) return;
  const std::stop_token* stop = t_fake_stop;
  if (stop != nullptr && stop->stop_requested()) return;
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
  cv_.wait(lock, [&] {
    return mono_ >= deadline || auto_advance_ || (stop != nullptr && stop->stop_requested());
  });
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
