#include "commands/remote_delete.h"

#include "app/app_state.h"
#include "supabase/supabase_client.h"
#include "sync/sync_manager.h"

namespace zarno::commands {
namespace {

Status delete_remote(AppState& state, std::string_view filter) {
  auto client = state.supabase_client->lock();
  return client->delete_remote_rows("activities", filter);
}

}  // namespace

std::optional<std::string> session_user_id(AppState& state) {
  auto slot = state.sync_manager->lock();
  if (!*slot) return std::nullopt;
  return (*slot)->user_id;
}

Status delete_remote_activity(AppState& state, int64_t local_id, std::string_view user_id) {
  return delete_remote(state, activity_delete_filter(local_id, user_id));
}

Status delete_remote_activities_like(AppState& state, std::string_view pattern,
                                     std::string_view user_id) {
  return delete_remote(state, pattern_delete_filter(pattern, user_id));
}

}  // namespace zarno::commands
