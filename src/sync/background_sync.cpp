#include "sync/background_sync.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "encryption/credentials.h"
#include "sync/sync_cycle.h"
#include "util/background_thread.h"
#include "util/console.h"

namespace zarno {
namespace {

constexpr std::chrono::seconds kPeriod{120};

}  // namespace

void run_background_sync(SyncTask task, uint64_t generation) {
  const std::stop_token stale = task.generation->stop_token(generation);
  auto next_tick = task.clock->now_mono();
  for (;;) {
    task.clock->sleep_for_unless(next_tick - task.clock->now_mono(), stale);
    next_tick += kPeriod;
    if (!task.generation->is_current(generation)) return;
    if (!has_credentials()) {
      console::out("🔄 Sync: not logged in, stopping background sync");
      return;
    }
    try {
      const SyncCounts counts = sync_once(*task.manager);
      if (counts.activities != 0 || counts.ai_contexts != 0) {
        console::out(fmt::format("✅ Synced {} activities, {} AI contexts", counts.activities,
                                 counts.ai_contexts));
      }
    } catch (const std::exception& e) {
      console::err(std::string("❌ Sync cycle failed: ") + e.what());
    } catch (...) {
      console::err("❌ Sync cycle failed");
    }
  }
}

uint64_t start_background_sync(SyncTask task) {
  return start_newest_task(std::move(task), run_background_sync);
}

}  // namespace zarno
