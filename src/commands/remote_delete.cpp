#include "commands/remote_delete.h"

#include "app/app_state.h"
#include "supabase/supabase_client.h"

namespace zarno::commands {
namespace {

// The user id a sync manager was built for. The sync manager's record is not part of this build
// yet, so no login can fill the slot; should one be there, its id is unknown and the remote
// delete is refused rather than sent without an owner.
std::string manager_user_id(const SyncManager&) { return {}; }

Status delete_remote(AppState& state, std::string_view filter, std::string_view user_id) {
  if (user_id.empty()) return Error{"The session has no user id"};
  auto client = state.supabase_client->lock();
  return client->delete_remote_rows("activities", filter);
}

}  // namespace

std::optional<std::string> session_user_id(AppState& state) {
  auto slot = state.sync_manager->lock();
  if (!*slot) return std::nullopt;
  return manager_user_id(**slot);
}

Status delete_remote_activity(AppState& state, int64_t local_id, std::string_view user_id) {
  return delete_remote(state, activity_delete_filter(local_id, user_id), user_id);
}

Status delete_remote_activities_like(AppState& state, std::string_view pattern,
                                     std::string_view user_id) {
  return delete_remote(state, pattern_delete_filter(pattern, user_id), user_id);
}

}  // namespace zarno::commands
