#include "testing/fake_desktop.h"

#include <stdexcept>
#include <utility>

namespace zarno {

FakeWindowAnswer fake_window(std::string app_name, std::string window_title) {
  return ActiveWindow{std::move(app_name), std::move(window_title), 4242u};
}

std::shared_ptr<FakeDesktop> FakeDesktop::create(std::shared_ptr<Clock> clock) {
  return std::shared_ptr<FakeDesktop>(new FakeDesktop(std::move(clock)));
}

FakeDesktop::FakeDesktop(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), answer_(Error{kNoForegroundWindow}) {}

void FakeDesktop::set_answer(FakeWindowAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void FakeDesktop::set_window(std::string app_name, std::string window_title) {
  set_answer(fake_window(std::move(app_name), std::move(window_title)));
}

void FakeDesktop::queue(std::vector<FakeWindowAnswer> answers) {
  std::lock_guard lock(mutex_);
  for (auto& a : answers) queue_.push_back(std::move(a));
}

void FakeDesktop::set_script(std::function<FakeWindowAnswer()> script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void FakeDesktop::set_idle(std::chrono::milliseconds idle) {
  std::lock_guard lock(mutex_);
  idle_ = idle;
  last_input_.reset();
}

void FakeDesktop::input_now() {
  std::lock_guard lock(mutex_);
  if (clock_) last_input_ = clock_->now_mono();
  idle_ = std::chrono::milliseconds(0);
}

void FakeDesktop::set_idle_error(bool on) {
  std::lock_guard lock(mutex_);
  idle_error_ = on;
}

void FakeDesktop::set_idle_script(std::function<Result<uint64_t>()> script) {
  std::lock_guard lock(mutex_);
  idle_script_ = std::move(script);
}

void FakeDesktop::set_platform_name(std::string name) {
  std::lock_guard lock(mutex_);
  platform_name_ = std::move(name);
}

void FakeDesktop::set_screen_view(std::optional<ScreenInfo> screen,
                                  std::vector<ActiveWindow> others) {
  std::lock_guard lock(mutex_);
  view_screen_ = std::move(screen);
  view_others_ = std::move(others);
}

int FakeDesktop::window_queries() const {
  std::lock_guard lock(mutex_);
  return window_queries_;
}

int FakeDesktop::trackers_made() const {
  std::lock_guard lock(mutex_);
  return trackers_made_;
}

int FakeDesktop::trackers_alive() const {
  std::lock_guard lock(mutex_);
  return trackers_alive_;
}

std::unique_ptr<ActivityTracker> FakeDesktop::make_tracker() {
  return std::make_unique<FakeActivityTracker>(shared_from_this());
}

TrackerFactory FakeDesktop::factory() {
  return [self = shared_from_this()] { return self->make_tracker(); };
}

FakeWindowAnswer FakeDesktop::next_window_answer() {
  std::function<FakeWindowAnswer()> script;
  {
    std::lock_guard lock(mutex_);
    ++window_queries_;
    if (!script_) {
      if (queue_.empty()) return answer_;
      FakeWindowAnswer next = std::move(queue_.front());
      queue_.pop_front();
      return next;
    }
    script = script_;
  }
  return script();
}

Result<uint64_t> FakeDesktop::idle_milliseconds() {
  std::function<Result<uint64_t>()> script;
  {
    std::lock_guard lock(mutex_);
    if (idle_error_) return Error{kNoLastInputInfo};
    if (!idle_script_) {
      if (last_input_ && clock_) {
        const auto idle = clock_->now_mono() - *last_input_;
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(idle).count());
      }
      return static_cast<uint64_t>(idle_.count());
    }
    script = idle_script_;
  }
  return script();
}

std::string FakeDesktop::platform_name() const {
  std::lock_guard lock(mutex_);
  return platform_name_;
}

void FakeDesktop::tracker_destroyed() {
  std::lock_guard lock(mutex_);
  --trackers_alive_;
}

FakeActivityTracker::FakeActivityTracker(std::shared_ptr<FakeDesktop> desktop)
    : desktop_(std::move(desktop)) {
  std::lock_guard lock(desktop_->mutex_);
  ++desktop_->trackers_made_;
  ++desktop_->trackers_alive_;
}

FakeActivityTracker::~FakeActivityTracker() { desktop_->tracker_destroyed(); }

Result<ActiveWindow> FakeActivityTracker::get_active_window() {
  FakeWindowAnswer answer = desktop_->next_window_answer();
  if (auto* thrown = std::get_if<FakeThrow>(&answer)) throw std::runtime_error(thrown->what);
  if (auto* error = std::get_if<Error>(&answer)) return *error;
  return std::get<ActiveWindow>(std::move(answer));
}

Result<ScreenInFront> FakeActivityTracker::screen_in_front() {
  auto window = get_active_window();
  if (!window) return std::move(window).take_error();
  std::lock_guard lock(desktop_->mutex_);
  return ScreenInFront{std::move(*window), desktop_->view_screen_, desktop_->view_others_};
}

std::string FakeActivityTracker::platform_name() const { return desktop_->platform_name(); }

Result<uint64_t> FakeActivityTracker::idle_milliseconds() { return desktop_->idle_milliseconds(); }

}  // namespace zarno
