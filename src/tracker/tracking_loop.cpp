#include "tracker/tracking_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "tracker/meeting_detection.h"
#include "util/console.h"
#include "util/number_text.h"
#include "util/text_case.h"
#include "util/utf8.h"
#include "util/uuid.h"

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
// More than this between two reads beyond the sleeps in between means the task was frozen.
constexpr seconds kFreezeSlack = kPassSleep;
// Passes are 5 s apart: a checkpoint due after 55 s is never more than a minute old.
constexpr seconds kCheckpointEvery{55};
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

// The activity a tracking task has open, shared between the task and whoever stores it in the
// task's place (a stop, the orderly end of the program, the system going to sleep). Every change
// and every store happens under its lock, so one stretch of time is stored once.
class OpenActivity {
 public:
  OpenActivity(TrackingShared shared, std::shared_ptr<Clock> clock)
      : shared_(std::move(shared)), clock_(std::move(clock)) {
    auto uuid = random_uuid_v4();
    // Without randomness the address and start time still tell the running tasks apart.
    slot_ = uuid ? *uuid
                 : fmt::format("{}-{}", static_cast<const void*>(this),
                               clock_->now_mono().time_since_epoch().count());
  }

  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // All below: caller holds lock().
  std::string app;
  std::string title;
  bool is_active = true;
  UtcTime start;
  int32_t active_seconds = 0;
  UtcTime last_active_tick;
  // When the task last read the foreground window: nothing later than one pass after it is ever
  // counted (a process frozen by a suspend or a hung display sees no work).
  UtcTime last_seen;
  // Set once the activity was stored for a task that is ending: the task opens no other.
  bool sealed = false;

  bool open() const { return !app.empty(); }

  // The open activity as it stands at `end` (a checkpoint or the final row).
  Activity as_of(UtcTime end, int32_t active, std::optional<int32_t> focus) {
    const auto meeting = detect_meeting(app, title);
    auto category = shared_.db->with([&](Database& db) { return db.get_category_for_app(app); });
    Activity activity;
    activity.timestamp = to_rfc3339(start);
    activity.app_name = app;
    activity.window_title = title;
    activity.duration_seconds = active;
    activity.focus_duration_seconds = focus.value_or(clamp_to_i32(seconds_between(start, end)));
    activity.is_active = is_active;
    activity.is_meeting = meeting.has_value();
    if (meeting) activity.meeting_platform = meeting->platform;
    if (category.ok()) activity.category = *category;
    activity.synced_to_cloud = false;
    return activity;
  }

  // Stores the activities that wait for the database, then rewrites the checkpoint when the last
  // one is a minute old or older. No checkpoint is written while rows wait: the slot's
  // checkpoint may still be the one of a waiting row, which storing it drops.
  void checkpoint(UtcTime now) {
    if (auto drained = shared_.backlog->drain(shared_.db, clock_->now_utc()); !drained) {
      if (shared_.store_failures->should_report(drained.error(), clock_->now_mono())) {
        console::err(fmt::format("❌ Failed to insert activity: {}", drained.error()));
      }
      return;
    }
    if (!open() || (last_checkpoint_ && now - *last_checkpoint_ < kCheckpointEvery)) return;
    if (seconds_between(start, now) < 1) return;
    const Activity activity = as_of(now, active_seconds, std::nullopt);
    const std::optional<std::string> owner = shared_.session_user->get();
    auto saved = shared_.db->with(
        [&](Database& db) { return db.save_open_activity(slot_, activity, owner); });
    if (saved.ok()) {
      shared_.backlog->stored();
      last_checkpoint_ = now;
      checkpointed_ = true;
    } else {
      shared_.backlog->failed(saved.error(), clock_->now_utc());
      if (shared_.store_failures->should_report(saved.error(), clock_->now_mono())) {
        console::err(fmt::format("❌ Failed to save the open activity: {}", saved.error()));
      }
    }
  }

  // Stores the activity ending at `end` after the ones that wait, dropping its checkpoint in the
  // same transaction; when the database refuses it, it waits in memory for the next write that
  // succeeds. True when the database took it.
  bool close(UtcTime end, int32_t active, std::optional<int32_t> focus, bool report) {
    Activity activity = as_of(end, active, focus);
    const std::string app_name = activity.app_name;
    const std::string window_title = activity.window_title.value_or("");
    Status stored = shared_.backlog->store(
        ClosedActivity{slot_, std::move(activity), shared_.session_user->get()}, shared_.db,
        clock_->now_utc());
    forget();
    if (!stored && shared_.store_failures->should_report(stored.error(), clock_->now_mono())) {
      console::err(fmt::format("❌ Failed to insert activity: {}", stored.error()));
      if (report) console::err(fmt::format("   App: {}, Window: {}", app_name, window_title));
      console::err(fmt::format(
          "⏳ Kept in memory and stored once the database takes writes again ({} waiting)",
          shared_.backlog->health().waiting_activities));
    }
    return stored.ok();
  }

  // Drops the activity unstored (and its checkpoint, which would otherwise come back at the
  // next start).
  void discard() {
    if (checkpointed_) {
      (void)shared_.db->with(
          [&](Database& db) { return db.close_open_activity(slot_, std::nullopt); });
    }
    forget();
  }

  // The end of the open activity for a store made now: now, but never more than one pass after
  // the task last read the window.
  UtcTime end_now() {
    const UtcTime now = clock_->now_utc();
    return std::min(now, last_seen + kPassSleep);
  }

  // Stores the open activity ending now, as the task would at its end.
  void flush() {
    if (!open()) return;
    const UtcTime end = end_now();
    if (seconds_between(start, end) >= 1) {
      close(end, active_seconds, std::nullopt, false);
    } else {
      discard();
    }
  }

 private:
  void forget() {
    app.clear();
    title.clear();
    active_seconds = 0;
    last_checkpoint_.reset();
    checkpointed_ = false;
  }

  std::mutex mutex_;
  TrackingShared shared_;
  std::shared_ptr<Clock> clock_;
  std::string slot_;
  std::optional<UtcTime> last_checkpoint_;
  bool checkpointed_ = false;
};

// The open activities of the running tasks.
std::mutex registry_mutex;
std::vector<std::weak_ptr<OpenActivity>>& registry() {
  static std::vector<std::weak_ptr<OpenActivity>> entries;
  return entries;
}

void register_open(const std::shared_ptr<OpenActivity>& entry) {
  std::lock_guard lock(registry_mutex);
  auto& entries = registry();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const std::weak_ptr<OpenActivity>& e) { return e.expired(); }),
                entries.end());
  entries.push_back(entry);
}

std::vector<std::shared_ptr<OpenActivity>> registered_open() {
  std::lock_guard lock(registry_mutex);
  std::vector<std::shared_ptr<OpenActivity>> live;
  for (const auto& e : registry())
    if (auto entry = e.lock()) live.push_back(std::move(entry));
  return live;
}

class TrackingLoop {
 public:
  TrackingLoop(TrackingShared shared, uint64_t generation, std::unique_ptr<ActivityTracker> tracker,
               std::shared_ptr<Clock> clock)
      : shared_(std::move(shared)),
        generation_(generation),
        tracker_(std::move(tracker)),
        clock_(std::move(clock)),
        open_(std::make_shared<OpenActivity>(shared_, clock_)) {
    const UtcTime start = clock_->now_utc();
    {
      auto lock = open_->lock();
      open_->start = start;
      open_->last_active_tick = start;
      open_->last_seen = start;
    }
    last_pass_ = start;
    last_heartbeat_log_ = start;
    register_open(open_);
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
  // One pass; false when the task ends.
  bool pass() {
    if (!shared_.is_tracking->get() || !shared_.generation->is_current(generation_)) {
      console::out("⏹️  Tracking loop stopped by user");
      return false;
    }

    const UtcTime pass_time = clock_->now_utc();
    if (seconds_between(last_heartbeat_log_, pass_time) >= kHeartbeatLogSeconds) {
      std::string app;
      UtcTime start;
      {
        auto lock = open_->lock();
        app = open_->app;
        start = open_->start;
      }
      console::out(fmt::format("💓 Tracking loop heartbeat - Active for {} minutes, tracking: {}",
                               seconds_between(start, pass_time) / 60,
                               app.empty() ? "waiting" : app));
      last_heartbeat_log_ = pass_time;
    }

    if (shared_.session_events->system_sleeping()) return sleep(kPassSleep);

    const uint64_t threshold = idle_threshold();

    // The window and the idle time are read together: one request where the desktop tells of
    // changes (the idle answer is used only where the pass needs it).
    std::optional<Result<ActiveWindow>> window;
    std::optional<Result<bool>> user_active;
    try {
      ActivityTracker::PassReading reading = tracker_->read_pass(threshold);
      window.emplace(std::move(reading.window));
      user_active.emplace(std::move(reading.active));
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
      sleep(seconds(wait));
      return sleep(kPassSleep);
    }
    consecutive_failures_ = 0;
    const UtcTime now = clock_->now_utc();
    shared_.last_heartbeat->set(now);

    const WindowNames& names = names_of(**window);
    const std::string& app = names.app;
    const std::string& title = names.title;
    const std::string& lower_app = names.lower_app;

    if (app.empty()) {
      // A window no source can name: the open activity ends here and this time is nobody's.
      auto lock = open_->lock();
      if (open_->sealed) return false;
      if (shared_.session_events->system_sleeping()) return sleep_unlocked(lock, kPassSleep);
      if (open_->open() && seconds_between(last_pass_, now) <= kGapSeconds) {
        if (open_->is_active) {
          const int64_t step = std::max<int64_t>(0, seconds_between(open_->last_active_tick, now));
          open_->active_seconds = clamp_to_i32(int64_t{open_->active_seconds} + step);
        }
        close_at_change(now);
      } else if (open_->open() && seconds_between(open_->start, last_pass_) >= 1) {
        // After a pause it ended at the last pass, as at any gap.
        open_->close(last_pass_, open_->active_seconds, std::nullopt, false);
      } else {
        open_->discard();
      }
      open_->last_seen = now;
      open_->last_active_tick = now;
      last_pass_ = now;
      return sleep_unlocked(lock, kPassSleep);
    }
    if (is_one_of(lower_app, kSkippedApps) || (lower_app == "explorer.exe" && title.empty())) {
      auto lock = open_->lock();
      if (open_->sealed || !shared_.generation->is_current(generation_)) return false;
      seen(now);
      return sleep_unlocked(lock, kPassSleep);
    }

    bool active = false;
    if (is_one_of(lower_app, kLockScreenApps) || names.lock_screen_title) {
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
      active = user_active->value_or(false);
    }

    auto lock = open_->lock();
    // Stored and ended from outside, or replaced by a newer task, while this pass read the
    // window: what it read is no longer this task's to store.
    if (open_->sealed || !shared_.generation->is_current(generation_)) return false;
    // Stored for a sleep that began while this pass read the window: nothing opens before it.
    if (shared_.session_events->system_sleeping()) return sleep_unlocked(lock, kPassSleep);
    const UtcTime previous_read = open_->last_seen;
    const auto unaccounted = (now - previous_read) - slept_since_read_;
    seen(now);

    if (seconds_between(last_pass_, now) > kGapSeconds) {
      if (open_->open() && !is_one_of(to_lower_unicode(open_->app), kGapNeverStored) &&
          seconds_between(open_->start, last_pass_) >= 1) {
        open_->close(last_pass_, open_->active_seconds, std::nullopt, false);
      } else {
        open_->discard();
      }
      open_->start = now;
    } else if (unaccounted > kFreezeSlack) {
      // The process or the display was frozen since the last read (a suspend nobody announced,
      // a stopped process, a hung X server): nobody saw that time worked. The open activity
      // ends one pass after the last read and a new one starts now.
      const UtcTime end = previous_read + kPassSleep;
      if (open_->open() && seconds_between(open_->start, end) >= 1) {
        open_->close(end, open_->active_seconds, std::nullopt, false);
      } else {
        open_->discard();
      }
      open_->start = now;
      open_->last_active_tick = now;
    }
    last_pass_ = now;

    if (active && open_->is_active) {
      // A clock set back adds nothing.
      const int64_t step = std::max<int64_t>(0, seconds_between(open_->last_active_tick, now));
      open_->active_seconds = clamp_to_i32(int64_t{open_->active_seconds} + step);
    }
    open_->last_active_tick = now;

    if (app != open_->app || title != open_->title || active != open_->is_active) {
      if (open_->open()) close_at_change(now);
      open_->app = app;
      open_->title = title;
      open_->is_active = active;
      open_->start = now;
      open_->active_seconds = 0;
    }
    open_->checkpoint(now);
    return sleep_unlocked(lock, kPassSleep);
  }

  // Sleeps `d`, or less when a newer task takes over (the next pass then ends this one).
  bool sleep(seconds d) {
    slept_since_read_ += d;
    clock_->sleep_for_unless(d, shared_.generation->stop_token(generation_));
    return true;
  }

  // Records a successful read of the foreground window at `now`. Caller holds the open
  // activity's lock.
  void seen(UtcTime now) {
    open_->last_seen = now;
    slept_since_read_ = seconds::zero();
  }

  bool sleep_unlocked(std::unique_lock<std::mutex>& lock, seconds d) {
    lock.unlock();
    return sleep(d);
  }

  // The window's names as the pass compares them, worked out again only when the window's
  // program or title changed since the last pass.
  struct WindowNames {
    std::string app;
    std::string raw_title, title;  // the title as read and as stored (valid UTF-8)
    std::string lower_app;
    bool lock_screen_title = false;
  };
  const WindowNames& names_of(const ActiveWindow& window) {
    if (names_ && names_->app == window.app_name && names_->raw_title == window.window_title)
      return *names_;
    WindowNames names;
    names.raw_title = window.window_title;
    names.app = window.app_name;
    names.title = utf8_lossy(window.window_title);
    names.lower_app = to_lower_unicode(names.app);
    names.lock_screen_title =
        to_lower_unicode(names.title).find(kLockScreenKeyword) != std::string::npos;
    names_ = std::move(names);
    return *names_;
  }

  uint64_t idle_threshold() {
    auto stored = shared_.db->with(
        [](Database& db) { return db.remembered_setting(settings_keys::kIdleThresholdSeconds); });
    return stored.ok() ? idle_threshold_from_setting(*stored) : kDefaultIdleThreshold;
  }

  // Caller holds the open activity's lock.
  void close_at_change(UtcTime now) {
    const int64_t elapsed = seconds_between(open_->start, now);
    if (is_one_of(to_lower_unicode(open_->app), kCappedApps) && elapsed > kLockScreenSeconds) {
      console::out(fmt::format("⏸️  Capping lock screen activity at 60 minutes (was {} min)",
                               elapsed / 60));
      open_->close(now, 0, kLockScreenCapSeconds, true);
    } else if (elapsed >= 1) {
      open_->close(now, open_->active_seconds, std::nullopt, true);
    } else {
      open_->discard();
    }
  }

  void flush() {
    {
      auto lock = open_->lock();
      open_->flush();
      open_->sealed = true;
    }
    console::out("⏹️  Tracking loop stopped");
  }

  TrackingShared shared_;
  const uint64_t generation_;
  std::unique_ptr<ActivityTracker> tracker_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<OpenActivity> open_;

  UtcTime last_pass_;
  // The sleeps asked for since the last read: the time between two reads beyond them (and a
  // pass's own work) is time the task was frozen.
  seconds slept_since_read_{0};
  std::optional<UtcTime> lock_screen_since_;
  uint32_t consecutive_failures_ = 0;
  UtcTime last_heartbeat_log_;
  std::optional<WindowNames> names_;
};

}  // namespace

uint64_t idle_threshold_from_setting(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultIdleThreshold;
  auto parsed = parse_u64_decimal(*stored);
  return parsed.ok() ? *parsed : kDefaultIdleThreshold;
}

void store_open_activities(AfterStore after) {
  for (const auto& entry : registered_open()) {
    auto lock = entry->lock();
    entry->flush();
    if (after == AfterStore::kEnd) entry->sealed = true;
  }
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
