#include "util/clock.h"

#include <condition_variable>
#include <mutex>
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
  void sleep_for_unless(std::chrono::nanoseconds d, std::stop_token stop) override {
    if (d <= std::chrono::nanoseconds::zero()) return;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, d, [] { return false; });
  }
};

}  // namespace

std::shared_ptr<Clock> real_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

}  // namespace zarno
