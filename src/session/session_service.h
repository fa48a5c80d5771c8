// SessionService: log-in, session restore, token refresh and log-out, the use cases that tie the
// portal, the hosted backend, the device key, the credentials file and sync together. Each road
// puts what it found into memory through session/install.h only, under AppState's session gate.
// It holds no state of its own, so each command group may make one. Call from a worker thread:
// every road but log-out waits for the network, with no lock held while it waits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "encryption/credentials.h"
#include "platform/services.h"
#include "util/result.h"

namespace zarno {

struct AppState;

class SessionService {
 public:
  // `os`: the clock every background sync task a road starts sleeps on, and the host name the
  // device key and the synced records are for.
  explicit SessionService(platform::Services os);

  // The log-in command. Answers "Demo mode: No authentication required" when the configuration
  // does not require authentication (nothing sent, printed or stored), else "Logged in as {e-mail
  // of the portal's reply}".
  //
  // Errors, all before anything is stored: "Failed to connect to portal: {}", "Login failed
  // ({status}): {body}", "Failed to parse auth response: {}", "No API key in response", "No user
  // ID in response", "No email in response", "Failed to save credentials: {}". A failed
  // hosted-backend sign-in or key fetch is only printed, and synchronisation then goes through the
  // portal API key, without end-to-end encryption. The credentials file is written in the same
  // step that installs the session, so a login that fails or is superseded leaves the stored
  // login as it was.
  //
  // Effects of a success: the credentials file (with KeepLogin::kThisRunOnly: memory only, the
  // file never written) holds the portal's API key, user and organisation (both tokens null);
  // after a backend sign-in the client's and `current_access_token`'s token is the new one, else
  // the client's earlier token is dropped; a new SyncManager fills the slot and its background
  // sync task starts, so the task of an earlier login ends at its next tick.
  //
  // A logout or another login that begins while this one waits for the network supersedes it:
  // it then writes no file, changes nothing, and fails with "Login superseded: …".
  Result<std::string> log_in(AppState& state, std::string_view email, std::string_view password,
                             KeepLogin keep = KeepLogin::kOnDisk);

  // Rebuilds the session in memory from the stored login: "Session restored" when a manager is
  // already in the slot; the API-key road ("Session restored successfully" with a stored access
  // token, else "Session restored (API key)"); the token road (the profile, with one refresh when
  // the token has expired: "Session restored successfully"). A restore overtaken by a logout or
  // login fails with "Session restore superseded: …" and changes nothing more.
  Result<std::string> restore(AppState& state);

  // Exchanges the stored refresh token for new tokens: "Demo mode" in the demo environment,
  // "Session refreshed" on success; a failed refresh is reported to the portal ("Refresh failed:
  // {}. Please log in again."). Tokens answered after a logout or login began are dropped
  // ("Refresh superseded: …").
  Result<std::string> refresh(AppState& state);

  // Stops tracking (its open activity stored), the screenshot and AI tasks, then clears the
  // session (clear_session): "Logged out successfully", or "Failed to clear credentials: {}".
  Result<std::string> log_out(AppState& state);

 private:
  platform::Services os_;
};

}  // namespace zarno
