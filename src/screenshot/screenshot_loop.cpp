#include "screenshot/screenshot_loop.h"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "db/database.h"
#include "screenshot/privacy_filter.h"
#include "util/background_thread.h"
#include "util/console.h"
#include "util/number_text.h"
#include "util/time_text.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;

constexpr auto kPassSleep = 5s;
constexpr uint64_t kCaptureIntervalSeconds = 60;
constexpr uint64_t kDefaultIdleThreshold = 300;
constexpr uint64_t kMinIdleThreshold = kMinIdleThresholdSeconds;

enum class AfterPass { kSleep, kNextPassNow };

uint64_t read_idle_threshold(Guarded<Database>& db) {
  std::optional<std::string> text;
  {
    auto locked = db.lock();
    auto stored = locked->remembered_setting(settings_keys::kIdleThresholdSeconds);
    if (stored.ok()) text = std::move(*stored);
  }
  if (!text) return kDefaultIdleThreshold;
  const Result<uint64_t> seconds = parse_u64_decimal(*text);
  if (!seconds) return kDefaultIdleThreshold;
  if (*seconds < kMinIdleThreshold) {
    console::err(
        fmt::format("⚠️ Invalid idle threshold {}s in screenshot loop, using 300s", *seconds));
    return kDefaultIdleThreshold;
  }
  return *seconds;
}

// A failed or throwing idle test counts as idle.
bool user_is_active(ActivityTracker& tracker, uint64_t threshold) {
  try {
    auto active = tracker.is_user_active_with_threshold(threshold);
    return active.ok() && *active;
  } catch (const std::exception&) {
    return false;
  }
}

Result<ScreenInFront> screen_in_front(ActivityTracker& tracker) {
  try {
    return tracker.screen_in_front();
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

void print_private(const WindowVerdict& verdict, const ActiveWindow& window) {
  console::out(fmt::format("🔐 Sensitive content detected: {} - App: '{}', Window: '{}'",
                           verdict.category, window.app_name, window.window_title));
  console::out("   Skipping screenshot for privacy");
}

// Prints the skip line(s) of the first window rule that matches; false when none does. The
// window in front is held to every rule, the others visible on its screen to the privacy
// categories.
bool skip_for_view(const ScreenInFront& view) {
  const WindowVerdict verdict = classify_window(view.front.app_name, view.front.window_title);
  switch (verdict.kind) {
    case WindowVerdict::Kind::kCapture:
      break;
    case WindowVerdict::Kind::kOwnWindow:
      console::out("🚫 Zarno app is focused, skipping screenshot (don't capture our own UI)");
      return true;
    case WindowVerdict::Kind::kLockScreen:
      console::out("🔒 Lock screen/screensaver detected, skipping screenshot");
      return true;
    case WindowVerdict::Kind::kPrivate:
      print_private(verdict, view.front);
      return true;
  }
  for (const ActiveWindow& other : view.others) {
    const WindowVerdict seen = classify_window(other.app_name, other.window_title);
    if (seen.kind == WindowVerdict::Kind::kPrivate) {
      print_private(seen, other);
      return true;
    }
  }
  return false;
}

// The failure as the source or the capture gave it: advice about another system's settings
// would mislead here.
void print_capture_failure(const std::string& error) {
  console::err("❌ Screenshot capture failed: " + error);
}

// Stamps the capture state's last capture (or skip) with `when`.
void mark_captured(ScreenshotTask& task, MonoTime when) {
  task.screen_capture->lock()->last_capture = when;
}

// One pass from step 2 on. The capture state is locked only to read or write it, never while
// the screen is grabbed and encoded, so a command that reads or changes it never waits for a
// capture.
AfterPass run_pass(ScreenshotTask& task) {
  {
    auto capture = task.screen_capture->lock();
    capture->interval_seconds = kCaptureIntervalSeconds;
    if (!capture->enabled) return AfterPass::kSleep;
    const MonoTime now = task.clock->now_mono();
    if (capture->last_capture) {
      const auto whole_seconds =
          std::chrono::duration_cast<std::chrono::seconds>(now - *capture->last_capture).count();
      if (whole_seconds < 0 || static_cast<uint64_t>(whole_seconds) < capture->interval_seconds) {
        return AfterPass::kSleep;
      }
    }
  }

  const uint64_t threshold = read_idle_threshold(*task.db);
  if (!user_is_active(*task.tracker, threshold)) {
    console::out(
        fmt::format("⏸️  User is idle (threshold: {}s), skipping screenshot", threshold));
    mark_captured(task, task.clock->now_mono());
    return AfterPass::kSleep;
  }
  console::out("📸 Screenshot capture triggered (user is active)!");

  auto view = screen_in_front(*task.tracker);
  if (!view) {
    console::err("❌ Failed to get active window for screenshot");
    return AfterPass::kSleep;
  }
  const ActiveWindow& window = view->front;
  if (window.app_name.empty()) {
    console::out(
        "🚫 No window in front that can be named, skipping screenshot (privacy rules need its "
        "name)");
    mark_captured(task, task.clock->now_mono());
    return AfterPass::kSleep;
  }
  if (skip_for_view(*view)) {
    mark_captured(task, task.clock->now_mono());
    return AfterPass::kNextPassNow;
  }

  console::out(fmt::format("📸 Focused app: {} - {}", window.app_name, window.window_title));
  // Captured against a copy of the state; only this loop writes the capture bookkeeping back.
  ScreenshotCapture working = *task.screen_capture->lock();
  auto shot = working.capture_screenshot(*view, *task.screens, *task.clock);
  if (!shot) {
    if (shot.error() == kBlankCapture) {
      // Nothing to store; the next try comes at the next interval, not at the next pass.
      console::err(fmt::format("❌ Screenshot capture failed: {}; nothing stored", shot.error()));
      mark_captured(task, task.clock->now_mono());
      return AfterPass::kSleep;
    }
    if (is_capture_refusal(shot.error())) {
      // The source counts as missing from now on; asked again at the next interval, so a desktop
      // that starts granting is picked up.
      bool first = false;
      {
        auto capture = task.screen_capture->lock();
        first = !capture->refusal;
        capture->refusal = shot.error();
        capture->last_capture = task.clock->now_mono();
      }
      print_capture_failure(shot.error());
      if (first) console::err("⚠️  No screenshots are taken until the desktop grants them");
      return AfterPass::kSleep;
    }
    print_capture_failure(shot.error());
    return AfterPass::kSleep;
  }
  bool granted_again = false;
  {
    auto capture = task.screen_capture->lock();
    capture->last_capture = working.last_capture;
    granted_again = capture->refusal.has_value();
    capture->refusal.reset();
  }
  if (granted_again) console::out("📸 The desktop grants screenshots again");

  Result<int64_t> stored = Error{""};
  {
    auto db = task.db->lock();
    stored =
        db->insert_screenshot(to_rfc3339(shot->timestamp), shot->image_data, shot->content_hash,
                              shot->window_title, shot->app_name, shot->is_duplicate);
  }
  if (!stored) {
    // Skipped: tried again at the next interval, and no later capture counts as its duplicate.
    console::err("❌ Failed to save screenshot: " + stored.error() + "; capture skipped");
    task.backlog->failed(stored.error(), task.clock->now_utc());
    return AfterPass::kSleep;
  }
  task.backlog->stored();
  task.screen_capture->lock()->recent_perceptual_hashes =
      std::move(working.recent_perceptual_hashes);
  if (!shot->is_duplicate) {
    console::out(fmt::format("✅ Screenshot saved to database ({}KB)", shot->file_size / 1024));
  }
  return AfterPass::kSleep;
}

}  // namespace

void run_screenshot_loop(ScreenshotTask task, uint64_t generation) {
  console::out("📸 Screenshot loop started (independent of tracking)");
  for (;;) {
    if (!task.screenshot_loop_running->get() || !task.generation->is_current(generation)) {
      console::out("📸 Screenshot loop stopped");
      return;
    }
    AfterPass after = AfterPass::kSleep;
    try {
      after = run_pass(task);
    } catch (const std::exception& e) {
      console::err(std::string("❌ Screenshot pass failed: ") + e.what());
    } catch (...) {
      console::err("❌ Screenshot pass failed");
    }
    // A stop or a newer task wakes the sleep, so a replaced loop ends at once.
    if (after == AfterPass::kSleep) {
      task.clock->sleep_for_unless(kPassSleep, task.generation->stop_token(generation));
    }
  }
}

uint64_t start_screenshot_task(ScreenshotTask task) {
  return start_newest_task(std::move(task), run_screenshot_loop);
}

}  // namespace zarno
