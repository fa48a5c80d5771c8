// The background sync task of one login: a sync cycle at once and then every 120 s (ticks that
// fell due during a long cycle come at once, one after the other), for as long as a login is
// stored in the credentials file.
#pragma once

#include <cstdint>
#include <memory>

#include "sync/sync_manager.h"
#include "util/clock.h"
#include "util/task_generation.h"

namespace zarno {

// What one background sync task holds: its own reference to its manager (so emptying or
// replacing the sync-manager slot does not stop it), AppState's sync generation and its clock.
struct SyncTask {
  std::shared_ptr<SyncManager> manager;
  SharedGeneration generation;
  std::shared_ptr<Clock> clock = real_clock();
};

// Runs the task on the calling thread. At each tick: when `generation` is no longer current (a
// newer login or restore started its task) it ends silently; when has_credentials() is false it
// prints "🔄 Sync: not logged in, stopping background sync" and ends; else it runs sync_once and
// prints "✅ Synced {} activities, {} AI contexts" when either count is not 0. A cycle under way
// always finishes. Asleep between ticks, it wakes and ends as soon as `generation` is stale.
// Takes no lock itself; never throws.
void run_background_sync(SyncTask task, uint64_t generation);

// Makes a new sync generation current, so a task of an earlier login ends at its next tick, and
// runs the task on a detached thread of its own. Returns the generation the new task runs with.
uint64_t start_background_sync(SyncTask task);

}  // namespace zarno
