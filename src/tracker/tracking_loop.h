// The tracking task (foreground window -> stored activities) and its watchdog, each a thread of
// its own that sleeps through a Clock, and the two entry points the tracking commands use.
//
// One tracking task at a time: every start, stop and watchdog restart bumps the tracking
// generation; a task or watchdog started with an older generation is woken from its sleep and
// ends (the task after storing its open activity, never past the moment it was replaced). Neither
// ever passes an error to anyone: they print their lines, back off, or end by their own rules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/store_backlog.h"
#include "platform/activity_tracker.h"
#include "platform/session_events.h"
#include "util/clock.h"
#include "util/guarded.h"
#include "util/repeat_limiter.h"
#include "util/task_generation.h"
#include "util/time_text.h"

namespace zarno {

class Database;

// The members of the application state the tracking task and its watchdog hold.
struct TrackingShared {
  SharedGuarded<Database> db;
  SharedGuarded<bool> is_tracking;
  // When a tracking task last read the foreground window.
  SharedGuarded<UtcTime> last_heartbeat;
  SharedGeneration generation;
  // The user of the session in memory (none: nobody logged in), read for each stored activity
  // and recorded as its owner.
  SharedGuarded<std::optional<std::string>> session_user =
      make_shared_guarded<std::optional<std::string>>();
  // Failed activity stores, said at most once a minute for the same cause.
  std::shared_ptr<RepeatLimiter> store_failures = std::make_shared<RepeatLimiter>();
  // Closed activities the database has not taken yet (AppState's store_backlog): each store
  // goes through it, and every write of a task stores the waiting ones first.
  std::shared_ptr<StoreBacklog> backlog = std::make_shared<StoreBacklog>();
  // The session's sleep (a pass while the system sleeps reads nothing) and the delay lock held
  // while tracking is on.
  std::shared_ptr<platform::SessionEvents> session_events = platform::quiet_session_events();
};

// The idle threshold a pass uses for the setting text `stored`: the text as an unsigned decimal
// ("+60" is 60), or 300 for a missing, NULL or malformed value. 0 stays 0.
uint64_t idle_threshold_from_setting(const std::optional<std::string>& stored);

// The task body: passes every 5 s until `is_tracking` is clear or `generation` is no longer
// current (then it stores the open activity and ends), or until more than 10 exceptions or more
// than 20 error results of the window query in a row. Ending by failure leaves `is_tracking` set,
// so the watchdog replaces the task. A read that comes more than one pass later than the sleeps
// since the previous read explain (a frozen process or display) ends the open activity one pass
// after the previous read, counts no active time across the freeze, and opens a new one. Runs on
// the calling thread; owns `tracker`.
void run_tracking_loop(TrackingShared shared, uint64_t generation,
                       std::unique_ptr<ActivityTracker> tracker, std::shared_ptr<Clock> clock);

// What store_open_activities leaves the tasks whose activity it stored: going on (they open a
// new activity at their next pass) or ending (they open none and end at their next pass).
enum class AfterStore { kGoOn, kEnd };

// Stores the open activity of every running tracking task now, on the calling thread, as the
// task would at its end: elapsed seconds up to now, but never more than one pass (5 s) after the
// task last read the foreground window, and active seconds as the loop counted them. Each
// stretch of time is stored once, whoever stores it. Thread-safe.
void store_open_activities(AfterStore after);

// Starts a new tracking task of `generation`.
using TrackingTaskStarter = std::function<void(uint64_t generation)>;

// The watchdog body: ticks every 60 s of `clock` (the first at once, missed ones made up at
// once; a generation bump wakes the wait). It ends when `is_tracking` is clear or `generation` is
// no longer current. When the heartbeat is 121 s old or older it clears `is_tracking`, waits 10 s,
// sets it again, refreshes the heartbeat and calls `start_task` with a new generation, which it
// then holds; a stop or start made during those 10 s wins and the watchdog ends instead. Runs on
// the calling thread.
void run_tracking_watchdog(TrackingShared shared, uint64_t generation,
                           TrackingTaskStarter start_task, std::shared_ptr<Clock> clock);

// Starts run_tracking_loop on a new detached thread with a tracker made by `make_tracker` on the
// calling thread. Used by start_tracking and by the watchdog's restarts.
void spawn_tracking_task(const TrackingShared& shared, uint64_t generation,
                         const TrackerFactory& make_tracker, std::shared_ptr<Clock> clock);

// The start_tracking command: false ("Already tracking") when `is_tracking` is set. Otherwise,
// holding the `is_tracking` lock throughout, it sets the flag, sets the heartbeat to now, bumps
// the generation and starts one tracking task and one watchdog on detached threads.
bool start_tracking(const TrackingShared& shared, TrackerFactory make_tracker,
                    std::shared_ptr<Clock> clock);

// The stop_tracking command: clears `is_tracking` and bumps the generation, under the flag's lock,
// then stores the open activity ending now (a start right after it can never count the same
// seconds again). The task ends at its next pass, the watchdog at its next tick.
void stop_tracking(const TrackingShared& shared);

}  // namespace zarno
