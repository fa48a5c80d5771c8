#include "session/install.h"

#include <utility>

#include "encryption/credentials.h"
#include "state/app_state.h"
#include "supabase/supabase_client.h"
#include "sync/background_sync.h"
#include "sync/sync_manager.h"

namespace zarno::session {
namespace {

// The token into the client first, then current_access_token. Under the gate.
void share_access_token(AppState& state, const std::string& access_token) {
  adopt_access_token(state.supabase_client, access_token);
  state.current_access_token->set(access_token);
}

}  // namespace

std::optional<Status> install_session(AppState& state, uint64_t ticket, SessionGrant grant,
                                      const platform::Services& os,
                                      const std::function<Status()>& store) {
  Status stored;
  const bool current = state.session_gate->install_if_current(ticket, [&] {
    if (store) {
      stored = store();
      if (!stored.ok()) return;
    }
    if (grant.access_token) {
      share_access_token(state, *grant.access_token);
    } else if (grant.clear_stale_token) {
      state.supabase_client->with([](SupabaseClient& client) { client.access_token.reset(); });
    }
    auto manager = std::make_shared<SyncManager>(create_sync_manager(
        state.db, state.supabase_client, std::move(grant.user_id),
        std::move(grant.organization_id)));
    manager->system = os.system;
    if (grant.api_key) manager->api_key = std::move(*grant.api_key);
    if (grant.encryption_key) manager->set_encryption_key(std::move(*grant.encryption_key));
    start_background_sync(
        SyncTask{.manager = manager, .generation = state.generations.sync, .clock = os.clock});
    state.session_user_id->set(manager->user_id);
    state.sync_manager->set(std::move(manager));
  });
  if (!current) return std::nullopt;
  return stored;
}

bool install_access_token(AppState& state, uint64_t ticket, const std::string& access_token) {
  return state.session_gate->install_if_current(
      ticket, [&] { share_access_token(state, access_token); });
}

bool renew_tokens(AppState& state, uint64_t ticket, const LoginResponse& tokens, Status* saved,
                  bool share_unsaved) {
  return state.session_gate->install_if_current(ticket, [&] {
    *saved = save_session(tokens.access_token, tokens.refresh_token, tokens.user.id,
                          tokens.user.email);
    adopt_access_token(state.supabase_client, tokens.access_token);
    if (saved->ok() || share_unsaved) state.current_access_token->set(tokens.access_token);
  });
}

Status clear_session(AppState& state) {
  Status deleted;
  state.session_gate->clear([&] {
    deleted = delete_credentials();
    if (!deleted.ok()) return;
    state.current_access_token->set(std::nullopt);
    state.session_user_id->set(std::nullopt);
    state.sync_manager->with([](std::shared_ptr<SyncManager>& slot) { slot.reset(); });
    state.generations.sync->bump();
    // The next login must not reach the hosted backend with this user's token.
    state.supabase_client->with([](SupabaseClient& client) { client.access_token.reset(); });
  });
  return deleted;
}

}  // namespace zarno::session
