// The one place a session is put into memory or taken out of it. Every road (a portal log-in, a
// hosted-backend log-in, a restore by API key or by token, a token refresh, a log-out) goes
// through these functions, each under AppState's session gate: a road whose ticket went stale (a
// log-out or a later log-in began after it) changes nothing.
//
// Locks: the session gate first; under it the client, the access token, the user id and the
// sync-manager slot are each taken alone, in that order. Nothing here waits for the network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "supabase/auth_records.h"
#include "platform/services.h"
#include "util/result.h"

namespace zarno {
struct AppState;
}

namespace zarno::session {

// What a finished log-in or restore puts in memory.
struct SessionGrant {
  std::string user_id;
  std::optional<std::string> organization_id;
  // The manager's portal API key; nothing keeps the stored login's (create_sync_manager).
  std::optional<std::string> api_key;
  // The hosted backend's token, into the client and current_access_token.
  std::optional<std::string> access_token;
  std::optional<std::string> encryption_key;
  // Without `access_token`: drop the client's token, which an earlier session left.
  bool clear_stale_token = false;
};

// When `ticket` is still current, under the session gate: `store` first (the credentials file of
// a log-in; when it fails nothing else changes and its error is returned), then the grant's token
// into the client and current_access_token, a new SyncManager whose records carry the host name
// and time zone of `os.system` and whose background sync runs on `os.clock` (a newer sync
// generation, so the task of an earlier session ends at its next tick), the user id, the slot. Nothing when superseded: nothing ran, nothing changed.
std::optional<Status> install_session(AppState& state, uint64_t ticket, SessionGrant grant,
                                      const platform::Services& os,
                                      const std::function<Status()>& store = nullptr);

// When `ticket` is current: `access_token` into the client and current_access_token (a restore's
// stored token, before its requests). False: superseded, nothing changed.
bool install_access_token(AppState& state, uint64_t ticket, const std::string& access_token);

// When `ticket` is current: refreshed tokens saved to the credentials file (`*saved` tells how
// that went), the access token into the client and, when saved or `share_unsaved`, into
// current_access_token. False: superseded, nothing saved or changed.
bool renew_tokens(AppState& state, uint64_t ticket, const LoginResponse& tokens, Status* saved,
                  bool share_unsaved);

// A log-out's half, in one hold of the gate, which makes every ticket stale: the credentials
// deleted, then the access token, the user id, the slot, the sync generation (the background
// sync ends at its next tick) and the client's token cleared. When deleting fails, its error and
// nothing else changed.
Status clear_session(AppState& state);

}  // namespace zarno::session
