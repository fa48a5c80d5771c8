// The cloud half of the activity deletes: this computer's copies of local rows in the logged-in
// user's remote activities of the hosted backend.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/system_info.h"
#include "util/result.h"

namespace zarno {
struct AppState;
}

namespace zarno::commands {

// The user id of the session in memory (AppState's session_user_id, set with the sync-manager
// slot), or nothing when nobody is logged in. Never waits for the slot, which a sync cycle may
// hold across its uploads.
std::optional<std::string> session_user_id(AppState& state);

// Deletes the remote activities that this device (the `device_id` its sync sends, from the host
// name of `system`) synced from the
// local rows `local_ids` for `user_id`: every device numbers its rows from 1, so rows of the
// user's other computers are never touched. The ids go out in requests of at most 100; the first failure ends it with the hosted
// backend's error text (the requests before it stay done). No ids: no request. The requests go
// out on a copy of the client: no lock is held while they wait.
Status delete_remote_activities(AppState& state, const platform::SystemInfo& system,
                                std::span<const int64_t> local_ids, std::string_view user_id);

}  // namespace zarno::commands
