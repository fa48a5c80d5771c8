#include "session/session_service.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "api/portal_login.h"
#include "state/app_state.h"
#include "state/config.h"
#include "db/database.h"
#include "encryption/credentials.h"
#include "session/device_key.h"
#include "supabase/supabase_client.h"
#include "sync/background_sync.h"
#include "sync/sync_manager.h"
#include "util/console.h"
#include "util/debug_quote.h"

namespace zarno {
namespace {

// What the hosted-backend sign-in and the key fetch after it gave: the access token (none when
// the sign-in failed) and the key (none when either failed).
struct BackendSession {
  std::optional<std::string> access_token;
  std::optional<std::string> key;
};

// The hosted-backend sign-in and, after it, the key fetch for `user_id`, on a copy of the client:
// no lock is held while they wait, and nothing shared changes (the credentials file is not
// written yet, so the key fetch is told whose key it caches).
BackendSession backend_sign_in(AppState& state, std::string_view email, std::string_view password,
                               const std::string& user_id) {
  SupabaseClient client = detached_client(state.supabase_client);
  auto signed_in = client.sign_in_with_password(email, password);
  if (!signed_in.ok()) {
    console::err(fmt::format("⚠️ Legacy Supabase login failed (sync will use API key): {}",
                             signed_in.error()));
    return {};
  }
  BackendSession session{signed_in->access_token, std::nullopt};
  auto key = session::device_key(signed_in->access_token, user_id);
  if (!key.ok()) {
    console::err(fmt::format("⚠️ Encryption key unavailable: {}", key.error()));
    return session;
  }
  console::out("🔐 End-to-end encryption ENABLED");
  session.key = std::move(key).value();
  return session;
}

}  // namespace

Result<std::string> login_to_supabase(AppState& state, std::string_view email,
                                      std::string_view password,
                                      std::shared_ptr<Clock> sync_clock, KeepLogin keep) {
  if (!state.config->features.auth.required) {
    return std::string("Demo mode: No authentication required");
  }
  const uint64_t ticket = state.session_gate->begin();
  auto login = portal_login(email, password);
  if (!login.ok()) return std::move(login).take_error();
  console::out(fmt::format("✅ Authenticated: {} (org: {})", login->email,
                           login->organization_name
                               ? "Some(" + debug_quote(*login->organization_name) + ")"
                               : std::string("None")));
  const auto superseded = [&]() -> Error {
    console::out(fmt::format("🔒 Login of {} dropped: {}", login->email, kSessionSuperseded));
    return Error{fmt::format("Login {}", kSessionSuperseded)};
  };
  BackendSession backend = backend_sign_in(state, email, password, login->user_id);
  // Everything this login changes, the credentials file first, is installed in one step under
  // the session gate, and only while no logout or later login has begun: a login overtaken at
  // any point leaves behind nothing, not even a file the next start would restore.
  Status saved;
  const bool current = state.session_gate->install_if_current(ticket, [&] {
    saved = save_credentials(login->api_key, login->user_id, login->email, login->organization_id,
                             login->organization_name, keep);
    if (!saved.ok()) return;
    if (backend.access_token) {
      adopt_access_token(state.supabase_client, *backend.access_token);
      state.current_access_token->set(*backend.access_token);
    } else {
      // A token left from an earlier session belongs to another login.
      state.supabase_client->with([](SupabaseClient& shared) { shared.access_token.reset(); });
    }
    auto manager = std::make_shared<SyncManager>(create_sync_manager(
        state.db, state.supabase_client, login->user_id, login->organization_id));
    manager->api_key = login->api_key;
    if (backend.key) manager->set_encryption_key(std::move(*backend.key));
    start_background_sync(SyncTask{manager, state.generations.sync, std::move(sync_clock)});
    state.session_user_id->set(manager->user_id);
    state.sync_manager->set(manager);
  });
  if (!current) return superseded();
  if (!saved.ok()) return Error{fmt::format("Failed to save credentials: {}", saved.error())};
  return fmt::format("Logged in as {}", login->email);
}

}  // namespace zarno
