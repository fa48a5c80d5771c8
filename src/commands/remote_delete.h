// The cloud half of the activity deletes: the logged-in user's remote rows in the hosted backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {
struct AppState;
}

namespace zarno::commands {

// The user id of the session in memory, copied while the sync-manager slot is locked (released
// before returning), or nothing when the slot is empty (nobody logged in).
std::optional<std::string> session_user_id(AppState& state);

// Deletes the remote activity of local row `local_id` owned by `user_id`, holding the
// supabase_client lock across the request. Fails with the hosted backend's error text.
Status delete_remote_activity(AppState& state, int64_t local_id, std::string_view user_id);

// Deletes the remote activities of `user_id` whose title contains `pattern` (the hosted
// backend's like with "*" around it; the pattern is percent-encoded, so it cannot add or change a
// filter clause).
Status delete_remote_activities_like(AppState& state, std::string_view pattern,
                                     std::string_view user_id);

}  // namespace zarno::commands
