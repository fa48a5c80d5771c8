#include "tracker/tracking_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "app/power_monitor.h"
#include "db/database.h"
#include "tracker/meeting_detection.h"
#include "util/console.h"
#include "util/number_text.h"
#include "util/text_case.h"
#include "util/utf8.h"

namespace zarno {
namespace {

using std::chrono::seconds;

constexpr seconds kPassSleep{5};
constexpr int64_t kHeartbeatLogSeconds = 300;
constexpr uint64_t kDefaultIdleThreshold = 300;
constexpr int64_t kGapSeconds = 300;
constexpr int64_t kLockScreenSeconds = 3600;
constexpr seconds kLockScreenSleep{30};
constexpr uint32_t kExceptionLimit = 10;
constexpr uint32_t kErrorLimit = 20;
constexpr int64_t kMaxBackoffSeconds = 30;
constexpr int32_t kLockScreenCapSeconds = 3600;
constexpr const char* kPanicText = "the foreground-window query raised an exception";

constexpr std::array<std::string_view, 4> kSkippedApps{"dwm.exe", "sihost.exe", "searchui.exe",
                                                       "taskhostw.exe"};
constexpr std::array<std::string_view, 2> kLockScreenApps{"lockapp.exe", "logonui.exe"};
constexpr std::string_view kLockScreenKeyword = "lock screen";
constexpr std::array<std::string_view, 4> kCappedApps{"loginwindow", "lockapp.exe", "logonui.exe",
                                                      "screensaverengine"};
constexpr std::array<std::string_view, 2> kGapNeverStored{"screensaverengine", "loginwindow"};

template <size_t N>
bool is_one_of(std::string_view lower_name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), lower_name) != names.end();
}

// Whole seconds from `from` to `to`, truncated toward zero; negative when the clock went back.
int64_t seconds_between(UtcTime from, UtcTime to) {
  return std::chrono::duration_cast<seconds>(to - from).count();
}

int32_t clamp_to_i32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

class TrackingLoop {
 public:
  TrackingLoop(TrackingShared shared, uint64_t generation, std::unique_ptr<ActivityTracker> tracker,
               std::shared_ptr<Clock> clock)
      : shared_(std::move(shared)),
        generation_(generation),
        tracker_(std::move(tracker)),
        clock_(std::move(clock)) {
    const UtcTime start = clock_->now_utc();
    activity_start_ = start;
    last_active_tick_ = start;
    last_pass_ = start;
    last_heartbeat_log_ = start;
  }

  void run() {
    console::out("🚀 Tracking loop started");
    while (pass()) {
    }
    flush();
  }

  // The flush after an unexpected failure; never throws.
  void flush_after_failure() noexcept {
    try {
      flush();
    } catch (...) {
      console::out("⏹️  Tracking loop stopped");
    }
  }

 private:
  enum class Store { kReport, kSilent };

  // One pass; false when the task ends.
  bool pass() {
    if (!shared_.is_tracking->get() || !shared_.generation->is_current(generation_)) {
      console::out("⏹️  Tracking loop stopped by user");
      return false;
    }

    const UtcTime pass_time = clock_->now_utc();
    if (seconds_between(last_heartbeat_log_, pass_time) >= kHeartbeatLogSeconds) {
      console::out(fmt::format("💓 Tracking loop heartbeat - Active for {} minutes, tracking: {}",
                               seconds_between(activity_start_, pass_time) / 60,
                               current_app_.empty() ? "waiting" : current_app_));
      last_heartbeat_log_ = pass_time;
    }

    if (system_sleeping()) return sleep(kPassSleep);

    const uint64_t threshold = idle_threshold();

    std::optional<Result<ActiveWindow>> window;
    try {
      window.emplace(tracker_->get_active_window());
    } catch (...) {
      console::err(fmt::format("❌ CRITICAL: Tracking loop panicked: {}", kPanicText));
      if (++consecutive_failures_ > kExceptionLimit) {
        console::err(fmt::format("❌ FATAL: Too many consecutive errors ({}), stopping tracking",
                                 consecutive_failures_));
        return false;
      }
      return sleep(kPassSleep);
    }
    if (!window->ok()) {
      const uint32_t n = ++consecutive_failures_;
      console::err(fmt::format("❌ Failed to get active window (error #{} consecutive): {}", n,
                               window->error()));
      if (n > kErrorLimit) {
        console::err(
            fmt::format("❌ FATAL: Too many consecutive errors ({}), stopping tracking loop", n));
        console::err("❌ This usually indicates a system-level issue with window tracking");
        return false;
      }
      const int64_t wait = std::min<int64_t>(2 * static_cast<int64_t>(n), kMaxBackoffSeconds);
      console::err(fmt::format("⏳ Waiting {} seconds before retry...", wait));
      clock_->sleep_for(seconds(wait));
      return sleep(kPassSleep);
    }
    consecutive_failures_ = 0;
    const UtcTime now = clock_->now_utc();
    shared_.last_heartbeat->set(now);

    const std::string app = (*window)->app_name;
    // Titles are stored only as valid UTF-8.
    const std::string title = utf8_lossy((*window)->window_title);
    const std::string lower_app = to_lower_unicode(app);

    if (is_one_of(lower_app, kSkippedApps) || (lower_app == "explorer.exe" && title.empty()))
      return sleep(kPassSleep);

    bool active = false;
    if (is_one_of(lower_app, kLockScreenApps) ||
        to_lower_unicode(title).find(kLockScreenKeyword) != std::string::npos) {
      if (!lock_screen_since_) {
        lock_screen_since_ = now;
        console::out("🔒 Lock screen detected, starting timer");
      }
      if (seconds_between(*lock_screen_since_, now) > kLockScreenSeconds) {
        console::out("⏸️  Lock screen for >60 min, stopping tracking for this session");
        return sleep(kLockScreenSleep);
      }
    } else {
      lock_screen_since_.reset();
      active = tracker_->is_user_active_with_threshold(threshold).value_or(false);
    }

    if (seconds_between(last_pass_, now) > kGapSeconds) {
      if (!current_app_.empty() && !is_one_of(to_lower_unicode(current_app_), kGapNeverStored) &&
          seconds_between(activity_start_, last_pass_) >= 1) {
        store(last_pass_, active_seconds_, std::nullopt, Store::kSilent);
      }
      current_app_.clear();
      current_title_.clear();
      activity_start_ = now;
      active_seconds_ = 0;
    }
    last_pass_ = now;

    if (active && current_is_active_) {
      // A clock set back adds nothing.
      const int64_t step = std::max<int64_t>(0, seconds_between(last_active_tick_, now));
      active_seconds_ = clamp_to_i32(int64_t{active_seconds_} + step);
    }
    last_active_tick_ = now;

    if (app != current_app_ || title != current_title_ || active != current_is_active_) {
      if (!current_app_.empty()) close_at_change(now);
      current_app_ = app;
      current_title_ = title;
      current_is_active_ = active;
      activity_start_ = now;
      active_seconds_ = 0;
    }
    return sleep(kPassSleep);
  }

  bool sleep(seconds d) {
    clock_->sleep_for(d);
    return true;
  }

  uint64_t idle_threshold() {
    auto stored = shared_.db->with(
        [](Database& db) { return db.get_setting(settings_keys::kIdleThresholdSeconds); });
    return stored.ok() ? idle_threshold_from_setting(*stored) : kDefaultIdleThreshold;
  }

  void close_at_change(UtcTime now) {
    const int64_t elapsed = seconds_between(activity_start_, now);
    if (is_one_of(to_lower_unicode(current_app_), kCappedApps) && elapsed > kLockScreenSeconds) {
      console::out(fmt::format("⏸️  Capping lock screen activity at 60 minutes (was {} min)",
                               elapsed / 60));
      store(now, 0, kLockScreenCapSeconds, Store::kReport);
    } else if (elapsed >= 1) {
      store(now, active_seconds_, std::nullopt, Store::kReport);
    }
  }

  // Stores the open activity ending at `end`, or with the given focus seconds.
  void store(UtcTime end, int32_t active_seconds, std::optional<int32_t> focus_seconds,
             Store mode) {
    const auto meeting = detect_meeting(current_app_, current_title_);
    auto category =
        shared_.db->with([&](Database& db) { return db.get_category_for_app(current_app_); });

    Activity activity;
    activity.timestamp = to_rfc3339(activity_start_);
    activity.app_name = current_app_;
    activity.window_title = current_title_;
    activity.duration_seconds = active_seconds;
    activity.focus_duration_seconds =
        focus_seconds.value_or(clamp_to_i32(seconds_between(activity_start_, end)));
    activity.is_active = current_is_active_;
    activity.is_meeting = meeting.has_value();
    if (meeting) activity.meeting_platform = meeting->platform;
    if (category.ok()) activity.category = *category;
    activity.synced_to_cloud = false;

    const std::optional<std::string> owner = shared_.session_user->get();
    auto inserted =
        shared_.db->with([&](Database& db) { return db.insert_activity(activity, owner); });
    if (!inserted.ok() && mode == Store::kReport) {
      console::err(fmt::format("❌ Failed to insert activity: {}", inserted.error()));
      console::err(fmt::format("   App: {}, Window: {}", activity.app_name,
                               activity.window_title.value_or("")));
    }
  }

  void flush() {
    const UtcTime now = clock_->now_utc();
    if (!current_app_.empty() && seconds_between(activity_start_, now) >= 1)
      store(now, active_seconds_, std::nullopt, Store::kSilent);
    current_app_.clear();
    console::out("⏹️  Tracking loop stopped");
  }

  TrackingShared shared_;
  const uint64_t generation_;
  std::unique_ptr<ActivityTracker> tracker_;
  std::shared_ptr<Clock> clock_;

  std::string current_app_;
  std::string current_title_;
  bool current_is_active_ = true;
  UtcTime activity_start_;
  int32_t active_seconds_ = 0;
  UtcTime last_active_tick_;
  UtcTime last_pass_;
  std::optional<UtcTime> lock_screen_since_;
  uint32_t consecutive_failures_ = 0;
  UtcTime last_heartbeat_log_;
};

}  // namespace

uint64_t idle_threshold_from_setting(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultIdleThreshold;
  auto parsed = parse_u64_decimal(*stored);
  return parsed.ok() ? *parsed : kDefaultIdleThreshold;
}

void run_tracking_loop(TrackingShared shared, uint64_t generation,
                       std::unique_ptr<ActivityTracker> tracker, std::shared_ptr<Clock> clock) {
  TrackingLoop loop(std::move(shared), generation, std::move(tracker), std::move(clock));
  try {
    loop.run();
  } catch (...) {
    console::err(fmt::format("❌ CRITICAL: Tracking loop panicked: {}", kPanicText));
    loop.flush_after_failure();
  }
}

}  // namespace zarno
