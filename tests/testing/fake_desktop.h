// A scripted desktop for tests: FakeDesktop holds what the "system" reports (the foreground
// window, an error, an exception, the idle time) and hands out FakeActivityTrackers that read it.
// Tests change the desktop while a loop owns its tracker. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/activity_tracker.h"
#include "util/clock.h"

namespace zarno {

// get_active_window throws std::runtime_error(what) for this answer.
struct FakeThrow {
  std::string what;
};

using FakeWindowAnswer = std::variant<ActiveWindow, Error, FakeThrow>;

// A window answer with a process id of 4242.
FakeWindowAnswer fake_window(std::string app_name, std::string window_title);

class FakeDesktop : public std::enable_shared_from_this<FakeDesktop> {
 public:
  // `clock` is needed only for input_now(); without it the idle time is the fixed value.
  static std::shared_ptr<FakeDesktop> create(std::shared_ptr<Clock> clock = nullptr);

  // The answer of every query until changed; "No foreground window" at first.
  void set_answer(FakeWindowAnswer answer);
  void set_window(std::string app_name, std::string window_title);
  // Answers used one per query, in order, before the standing answer applies again.
  void queue(std::vector<FakeWindowAnswer> answers);
  // When set, decides every window answer (queue and standing answer are ignored). Runs outside
  // the desktop's lock, on the querying thread.
  void set_script(std::function<FakeWindowAnswer()> script);

  // Idle time: a fixed value (0 at first), or with a clock the time since the last input_now().
  void set_idle(std::chrono::milliseconds idle);
  void input_now();
  // While on, every idle operation fails with "Failed to get last input info".
  void set_idle_error(bool on);
  // When set, decides every idle answer in milliseconds (runs outside the lock).
  void set_idle_script(std::function<Result<uint64_t>()> script);

  void set_platform_name(std::string name);

  // What screen_in_front reports beside the window answer: the screen and the other visible
  // windows (none of either at first).
  void set_screen_view(std::optional<ScreenInfo> screen, std::vector<ActiveWindow> others);

  int window_queries() const;
  int trackers_made() const;
  // Trackers made and not yet destroyed.
  int trackers_alive() const;

  std::unique_ptr<ActivityTracker> make_tracker();
  TrackerFactory factory();

 private:
  friend class FakeActivityTracker;
  explicit FakeDesktop(std::shared_ptr<Clock> clock);
  FakeWindowAnswer next_window_answer();
  Result<uint64_t> idle_milliseconds();
  std::string platform_name() const;
  void tracker_destroyed();

  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  FakeWindowAnswer answer_;
  std::deque<FakeWindowAnswer> queue_;
  std::function<FakeWindowAnswer()> script_;
  std::chrono::milliseconds idle_{0};
  std::optional<MonoTime> last_input_;
  bool idle_error_ = false;
  std::function<Result<uint64_t>()> idle_script_;
  std::string platform_name_ = "Linux";
  std::optional<ScreenInfo> view_screen_;
  std::vector<ActiveWindow> view_others_;
  int window_queries_ = 0;
  int trackers_made_ = 0;
  int trackers_alive_ = 0;
};

// One tracker reading a FakeDesktop; it keeps the desktop alive.
class FakeActivityTracker final : public ActivityTracker {
 public:
  explicit FakeActivityTracker(std::shared_ptr<FakeDesktop> desktop);
  ~FakeActivityTracker() override;
  FakeActivityTracker(const FakeActivityTracker&) = delete;
  FakeActivityTracker& operator=(const FakeActivityTracker&) = delete;

  Result<ActiveWindow> get_active_window() override;
  Result<ScreenInFront> screen_in_front() override;
  std::string platform_name() const override;

 protected:
  Result<uint64_t> idle_milliseconds() override;

 private:
  std::shared_ptr<FakeDesktop> desktop_;
};

}  // namespace zarno
