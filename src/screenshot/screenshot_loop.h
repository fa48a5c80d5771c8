// The screenshot task: at most once a minute, while screenshots are enabled and the user is
// active, it checks the foreground window against the own-window, lock-screen and privacy rules
// and every other window visible on its screen against the privacy rules, captures the screen
// that shows the window in front and stores the capture (duplicates included).
#pragma once

#include <cstdint>
#include <memory>

#include "db/store_backlog.h"
#include "platform/activity_tracker.h"
#include "platform/screen_source.h"
#include "screenshot/screenshot_capture.h"
#include "util/clock.h"
#include "util/guarded.h"
#include "util/task_generation.h"

namespace zarno {

class Database;

// Everything one screenshot task holds. The shared members are AppState's (db, screen_capture,
// screenshot_loop_running, generations.screenshots); the tracker and the screen source are the
// task's own, used only on its thread.
struct ScreenshotTask {
  SharedGuarded<Database> db;
  SharedGuarded<ScreenshotCapture> screen_capture;
  SharedGuarded<bool> screenshot_loop_running;
  SharedGeneration generation;
  std::unique_ptr<ActivityTracker> tracker;
  std::unique_ptr<ScreenSource> screens;
  std::shared_ptr<Clock> clock;
  // Told whether each store succeeded (AppState's store_backlog).
  std::shared_ptr<StoreBacklog> backlog = std::make_shared<StoreBacklog>();
};

// Runs the task on the calling thread until a pass finds screenshot_loop_running false or
// `generation` no longer current; the pass under way always finishes. Reports only through
// console lines, never fails and never throws. Locks: the loop flag alone; screen_capture only to
// read or write the state (never across the grab, the encoding or the sleep); db one call at a
// time, never inside screen_capture.
void run_screenshot_loop(ScreenshotTask task, uint64_t generation);

// Makes a new screenshot generation current (so an older task ends at its next pass) and runs
// the task on a detached thread of its own. The caller has set screenshot_loop_running and
// `enabled` as it needs. Returns the generation the new task runs with.
uint64_t start_screenshot_task(ScreenshotTask task);

}  // namespace zarno
