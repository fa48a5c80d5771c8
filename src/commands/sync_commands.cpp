// The manual sync command: one sync cycle of the session in memory, now.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "sync/sync_cycle.h"
#include "sync/sync_manager.h"
#include "util/console.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// Takes the session's manager out of the slot and runs one cycle with no lock of its own held,
// so a logout meanwhile answers at once. When a background cycle is under way it is not queued
// behind: those rows go with that cycle.
Result<json> force_sync(AppState& state, const CommandArgs&) {
  if (!state.config->features.sync.enabled) return Error{"Sync is disabled in config (demo mode)"};
  std::shared_ptr<SyncManager> manager = state.sync_manager->get();
  if (manager == nullptr) return Error{"Not logged in"};
  const std::optional<SyncReport> report = try_sync_once(*manager);
  if (!report) {
    console::out("🔄 A sync cycle is already under way");
    return json("Sync already in progress");
  }
  const SyncCounts& counts = report->counts;
  // The console says what the answer says: a failed cycle is never "complete".
  std::optional<std::string> failure = report->first_error;
  // With nothing sent, the one request of the cycle (the statistics) could not be made or answered.
  if (!failure && counts.activities == 0 && counts.ai_contexts == 0) failure = report->stats_error;
  if (failure) {
    console::err(fmt::format("❌ Force sync failed: {}", *failure));
    return Error{fmt::format("Sync failed: {}", *failure)};
  }
  console::out(fmt::format("🎉 Force sync complete: {} activities, {} AI contexts",
                           counts.activities, counts.ai_contexts));
  if (counts.activities == 0 && counts.ai_contexts == 0) return json("Everything up to date");
  return json(
      fmt::format("Synced {} activities, {} AI contexts", counts.activities, counts.ai_contexts));
}

}  // namespace

void register_sync_commands(CommandRegistry& registry) {
  registry.must_add("force_sync", force_sync);
}

}  // namespace zarno::commands
