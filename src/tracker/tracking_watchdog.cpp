#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "tracker/tracking_loop.h"
#include "util/background_thread.h"
#include "util/console.h"

namespace zarno {
namespace {

using std::chrono::seconds;

constexpr seconds kTick{60};
constexpr int64_t kHeartbeatLimitSeconds = 121;
constexpr seconds kRestartPause{10};

void watchdog_ends(const char* why) {
  console::out(why);
  console::out("🐕 Tracking watchdog finished");
}

// Starts `body` on a detached thread; false (with a line) when no thread can be made.
template <typename F>
bool start_thread(const char* what, F&& body) {
  try {
    start_background_thread(std::forward<F>(body));
    return true;
  } catch (const std::system_error& e) {
    console::err(fmt::format("❌ Failed to start the {}: {}", what, e.what()));
    return false;
  }
}

}  // namespace

void run_tracking_watchdog(TrackingShared shared, uint64_t generation,
                           TrackingTaskStarter start_task, std::shared_ptr<Clock> clock) {
  console::out("🐕 Tracking watchdog started");
  constexpr const char* kOff = "🐕 Watchdog: Tracking is off, stopping watchdog";
  constexpr const char* kReplaced = "🐕 Watchdog: Tracking was started again, stopping watchdog";
  MonoTime next_tick = clock->now_mono();
  for (;;) {
    // Ticks that were missed come at once, one after another; a stop or a newer start wakes
    // the wait, so a replaced watchdog ends at once.
    clock->sleep_for_unless(next_tick - clock->now_mono(),
                            shared.generation->stop_token(generation));
    next_tick += kTick;

    bool tracking = false, current = false;
    shared.is_tracking->with([&](bool& on) {
      tracking = on;
      current = shared.generation->is_current(generation);
    });
    if (!tracking) return watchdog_ends(kOff);
    if (!current) return watchdog_ends(kReplaced);

    const UtcTime heartbeat = shared.last_heartbeat->get();
    const int64_t age = std::chrono::duration_cast<seconds>(clock->now_utc() - heartbeat).count();
    if (age < kHeartbeatLimitSeconds) continue;

    console::err(fmt::format("❌ WATCHDOG ALERT: No tracking heartbeat for {} seconds!", age));
    console::err("❌ Tracking loop appears to have died. Attempting to restart...");
    // Clearing the flag and taking a new generation stop the old task at its next pass.
    bool restart = shared.is_tracking->with([&](bool& on) {
      if (!on || !shared.generation->is_current(generation)) return false;
      on = false;
      generation = shared.generation->bump();
      return true;
    });
    if (!restart) continue;  // a stop or start came first; the next tick sees it
    console::err("⏳ Watchdog: Waiting 10 seconds for tracking loop to exit...");
    clock->sleep_for_unless(kRestartPause, shared.generation->stop_token(generation));
    // A stop or start made during the pause took a newer generation: it wins.
    restart = shared.is_tracking->with([&](bool& on) {
      if (!shared.generation->is_current(generation)) return false;
      on = true;
      return true;
    });
    if (!restart) return watchdog_ends(shared.is_tracking->get() ? kReplaced : kOff);
    shared.last_heartbeat->set(clock->now_utc());
    start_task(generation);
    console::out("🔄 Tracking loop restarted by watchdog");
  }
}

void spawn_tracking_task(const TrackingShared& shared, uint64_t generation,
                         const TrackerFactory& make_tracker, std::shared_ptr<Clock> clock) {
  std::unique_ptr<ActivityTracker> tracker = make_tracker();
  start_thread("tracking task", [shared, generation, tracker = std::move(tracker),
                                 clock = std::move(clock)]() mutable {
    run_tracking_loop(std::move(shared), generation, std::move(tracker), std::move(clock));
  });
}

bool start_tracking(const TrackingShared& shared, TrackerFactory make_tracker,
                    std::shared_ptr<Clock> clock) {
  auto tracking = shared.is_tracking->lock();
  if (*tracking) return false;
  *tracking = true;
  shared.last_heartbeat->set(clock->now_utc());
  const uint64_t generation = shared.generation->bump();
  spawn_tracking_task(shared, generation, make_tracker, clock);
  auto start_task = [shared, make_tracker, clock](uint64_t g) {
    spawn_tracking_task(shared, g, make_tracker, clock);
  };
  start_thread("tracking watchdog", [shared, generation, start_task = std::move(start_task),
                                     clock]() mutable {
    run_tracking_watchdog(std::move(shared), generation, std::move(start_task), std::move(clock));
  });
  shared.session_events->want_delay_lock(true);
  return true;
}

void stop_tracking(const TrackingShared& shared) {
  shared.is_tracking->with([&](bool& on) {
    on = false;
    shared.generation->bump();
  });
  store_open_activities(AfterStore::kEnd);
  shared.session_events->want_delay_lock(false);
}

}  // namespace zarno
