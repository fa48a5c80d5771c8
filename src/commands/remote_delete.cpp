#include "commands/remote_delete.h"

#include <algorithm>

#include "state/app_state.h"
#include "supabase/supabase_client.h"
#include "sync/payload_builders.h"

namespace zarno::commands {
namespace {

// Keeps each request's address short (an id list of 100 is about 1.5 KB).
constexpr size_t kIdsPerRequest = 100;

}  // namespace

std::optional<std::string> session_user_id(AppState& state) { return state.session_user_id->get(); }

Status delete_remote_activities(AppState& state, const platform::SystemInfo& system,
                                std::span<const int64_t> local_ids, std::string_view user_id) {
  const std::string device_id = sync_device_id(&system);
  SupabaseClient client = detached_client(state.supabase_client);
  while (!local_ids.empty()) {
    const auto chunk = local_ids.first(std::min(local_ids.size(), kIdsPerRequest));
    local_ids = local_ids.subspan(chunk.size());
    const std::string filter = activity_delete_filter(chunk, device_id, user_id);
    if (auto deleted = client.delete_remote_rows("activities", filter); !deleted) return deleted;
  }
  return ok_status();
}

}  // namespace zarno::commands
