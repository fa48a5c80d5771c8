// The manual sync command: one sync cycle of the session in memory, now.
#include <fmt/format.h>

#include "app/app_state.h"
#include "app/config.h"
#include "commands/builtin_commands.h"
#include "sync/sync_cycle.h"
#include "sync/sync_manager.h"
#include "util/console.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// Holds the sync-manager slot for the whole cycle (the cycle takes the client lock inside it).
Result<json> force_sync(AppState& state, const CommandArgs&) {
  if (!state.config->features.sync.enabled) return Error{"Sync is disabled in config (demo mode)"};
  auto slot = state.sync_manager->lock();
  if (*slot == nullptr) return Error{"Not logged in"};
  const SyncCounts counts = sync_once(**slot);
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
