// The login: sign a user in at the portal, store the login in the credentials file, sign in at
// the hosted backend where possible, fetch the device key, and start cloud synchronisation.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "encryption/credentials.h"
#include "util/clock.h"
#include "util/result.h"

namespace zarno {

struct AppState;

// The body of the login command. Answers "Demo mode: No authentication required" when the
// configuration does not require authentication (nothing sent, printed or stored), else "Logged
// in as {e-mail of the portal's reply}".
//
// Errors, all before anything is stored: "Failed to connect to portal: {}", "Login failed
// ({status}): {body}", "Failed to parse auth response: {}", "No API key in response", "No user ID
// in response", "No email in response", "Failed to save credentials: {}". A failed hosted-backend
// sign-in or key fetch is only printed, and synchronisation then goes through the portal API key,
// without end-to-end encryption. The credentials file is written last, in the same step that
// installs the session, so a login that fails or is superseded leaves the stored login as it was.
//
// Effects of a success: the credentials file (with KeepLogin::kThisRunOnly: memory only, the file
// never written) holds the portal's API key, user and organisation (both tokens null); after a backend sign-in the client's and `current_access_token`'s token is
// the new one; a new SyncManager fills the slot and its background sync task runs on
// `sync_clock`, so the task of an earlier login ends at its next tick.
//
// A logout or another login that begins while this one waits for the network supersedes it:
// from then on it writes no file and changes nothing, and fails with "Login superseded: …"
// (kSessionSuperseded). What it stores, it stores in one step under AppState's session gate.
//
// Locks: none across a network wait (the backend sign-in goes out on a copy of the client); the
// client, the access token and the sync-manager slot are each taken alone to store the results.
// Call from a worker thread.
Result<std::string> login_to_supabase(AppState& state, std::string_view email,
                                      std::string_view password,
                                      std::shared_ptr<Clock> sync_clock = real_clock(),
                                      KeepLogin keep = KeepLogin::kOnDisk);

}  // namespace zarno
