// Session restore and refresh: rebuild or renew the session in memory from the stored login.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "api/client_errors.h"
#include "api/portal_client.h"
#include "state/app_state.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "encryption/credentials.h"
#include "encryption/encryption_key.h"
#include "session/device_key.h"
#include "supabase/supabase_client.h"
#include "sync/background_sync.h"
#include "sync/sync_manager.h"
#include "util/console.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// The stored organisation id; nothing when the file cannot be read or holds none.
std::optional<std::string> stored_organization_id() {
  auto stored = load_credentials();
  if (!stored) return std::nullopt;
  return stored->organization_id;
}

// The device key of a restored session: the key cache for this device and user first (no request
// needed), else the portal's key for `token`. Nothing, said on standard error, when neither gives
// one: that session syncs without encryption.
std::optional<std::string> session_key(const std::string& user_id,
                                       const std::optional<std::string>& token) {
  if (auto device = session::this_device_id()) {
    if (auto cached = load_cached_key(*device, user_id); cached && cached->has_value()) {
      return std::move(**cached);
    }
  }
  std::string why = "no stored access token to fetch one";
  if (token) {
    auto key = session::device_key(*token, user_id);
    if (key) return std::move(*key);
    why = key.error();
  }
  console::err(fmt::format("⚠️ No encryption key ({}): sync goes out without encryption", why));
  return std::nullopt;
}

// Shares the finished manager: its background task starts (a newer sync generation, so the task
// of an earlier session ends at its next tick) and it fills the slot. Under the session gate.
void share_manager(AppState& state, const CommandServices& services, SyncManager manager) {
  auto shared = std::make_shared<SyncManager>(std::move(manager));
  start_background_sync(
      SyncTask{.manager = shared, .generation = state.generations.sync, .clock = services.clock});
  state.session_user_id->set(shared->user_id);
  state.sync_manager->set(std::move(shared));
}

Error superseded_restore() {
  console::out(fmt::format("🔒 Session restore dropped: {}", kSessionSuperseded));
  return Error{fmt::format("Session restore {}", kSessionSuperseded)};
}

// Installs a restored session's manager when `ticket` is still current; otherwise nothing
// changes and the answer says the restore was superseded.
Result<json> install_restored(AppState& state, const CommandServices& services, uint64_t ticket,
                              SyncManager manager, json answer) {
  if (!state.session_gate->install_if_current(
          ticket, [&] { share_manager(state, services, std::move(manager)); })) {
    return superseded_restore();
  }
  return answer;
}

bool token_expired(const std::string& error) {
  return error.find("JWT expired") != std::string::npos ||
         error.find("PGRST303") != std::string::npos;
}

// API-key roads: the stored API key, with the stored access token when there is one.
Result<json> restore_with_api_key(AppState& state, const CommandServices& services,
                                  uint64_t ticket, const std::string& user_id,
                                  std::string api_key) {
  console::out("🔑 Restoring session with API key...");
  std::optional<std::string> organization_id = stored_organization_id();
  auto token = get_access_token();
  std::optional<std::string> stored_token;
  if (token) {
    stored_token = *token;
    if (!state.session_gate->install_if_current(ticket, [&] {
          state.supabase_client->with(
              [&](SupabaseClient& client) { client.access_token = *token; });
          state.current_access_token->set(*token);
        })) {
      return superseded_restore();
    }
  }
  std::optional<std::string> key = session_key(user_id, stored_token);
  if (key) console::out("🔐 End-to-end encryption ENABLED");
  SyncManager manager =
      create_sync_manager(state.db, state.supabase_client, user_id, std::move(organization_id));
  manager.api_key = std::move(api_key);
  if (key) manager.set_encryption_key(std::move(*key));
  return install_restored(state, services, ticket, std::move(manager),
                          json(token ? "Session restored successfully" : "Session restored (API key)"));
}

// The profile of `user_id` through `client` (a detached copy: no lock is held while it waits),
// refreshing the tokens once when the stored access token has expired. A refresh is saved and
// shared at once, while `ticket` is current (the refresh token it spent is gone); `access_token`
// becomes the refreshed token.
Result<UserProfile> profile_with_refresh(AppState& state, SupabaseClient& client, uint64_t ticket,
                                         const std::string& user_id,
                                         const std::string& refresh_token,
                                         std::string& access_token) {
  auto profile = client.get_user_profile(user_id);
  if (profile) return profile;
  if (!token_expired(profile.error())) {
    return Error{fmt::format("Failed to get user profile: {}", profile.error())};
  }
  console::out("🔄 Access token expired, refreshing...");
  auto refreshed = client.refresh_backend_token(refresh_token);
  if (!refreshed) return Error{fmt::format("Failed to refresh token: {}", refreshed.error())};
  if (!state.session_gate->install_if_current(ticket, [&] {
        if (auto saved = save_session(refreshed->access_token, refreshed->refresh_token,
                                      refreshed->user.id, refreshed->user.email);
            !saved) {
          console::out(fmt::format("⚠️ Failed to save refreshed credentials: {}", saved.error()));
        }
        adopt_access_token(state.supabase_client, refreshed->access_token);
        state.current_access_token->set(refreshed->access_token);
      })) {
    return superseded_restore();
  }
  access_token = refreshed->access_token;
  client.access_token = access_token;
  auto again = client.get_user_profile(user_id);
  if (!again) return Error{fmt::format("Failed to get profile after refresh: {}", again.error())};
  return again;
}

// Hosted-backend token road: no API key, so the stored tokens must carry the session.
Result<json> restore_with_token(AppState& state, const CommandServices& services,
                                uint64_t ticket, const std::string& user_id) {
  auto access_token = get_access_token();
  if (!access_token) {
    return Error{fmt::format("Failed to get access token: {}", access_token.error())};
  }
  auto refresh_token = get_refresh_token();
  if (!refresh_token) {
    return Error{fmt::format("Failed to get refresh token: {}", refresh_token.error())};
  }
  std::string token = std::move(*access_token);
  if (!state.session_gate->install_if_current(ticket, [&] {
        state.current_access_token->set(token);
        adopt_access_token(state.supabase_client, token);
      })) {
    return superseded_restore();
  }
  SupabaseClient client = detached_client(state.supabase_client);
  client.access_token = token;
  auto profile = profile_with_refresh(state, client, ticket, user_id, *refresh_token, token);
  if (!profile) return std::move(profile).take_error();
  std::optional<std::string> organization_id = std::move(profile->organization_id);

  std::optional<std::string> key = session_key(user_id, token);
  if (key) console::out("🔐 End-to-end encryption ENABLED");
  SyncManager manager =
      create_sync_manager(state.db, state.supabase_client, user_id, std::move(organization_id));
  if (key) manager.set_encryption_key(std::move(*key));
  return install_restored(state, services, ticket, std::move(manager),
                          json("Session restored successfully"));
}

Result<json> restore_session(AppState& state, const CommandServices& services) {
  auto user_id = get_user_id();
  if (!user_id) return Error{fmt::format("No stored session: {}", user_id.error())};
  if (state.sync_manager->with([](auto& slot) { return slot != nullptr; })) {
    return json("Session restored");
  }
  const uint64_t ticket = state.session_gate->begin();
  if (auto api_key = get_api_key()) {
    return restore_with_api_key(state, services, ticket, *user_id, std::move(*api_key));
  }
  return restore_with_token(state, services, ticket, *user_id);
}

// Exchanges the stored refresh token for new tokens; a failed refresh is reported to the portal.
Result<json> force_refresh_session(AppState& state, const CommandArgs&) {
  if (is_demo_mode(state.config->app)) return json("Demo mode");
  auto refresh_token = get_refresh_token();
  if (!refresh_token) return Error{fmt::format("No refresh token: {}", refresh_token.error())};
  auto user_id = get_user_id();
  if (!user_id) return Error{fmt::format("No user id: {}", user_id.error())};

  // On a copy of the client: no lock is held while the refresh waits. A logout or login that
  // begins meanwhile makes its tokens another session's: they are dropped.
  const uint64_t ticket = state.session_gate->join();
  SupabaseClient client = detached_client(state.supabase_client);
  auto refreshed = client.refresh_backend_token(*refresh_token);
  if (refreshed) {
    Status saved;
    const bool current = state.session_gate->install_if_current(ticket, [&] {
      saved = save_session(refreshed->access_token, refreshed->refresh_token, refreshed->user.id,
                           refreshed->user.email);
      adopt_access_token(state.supabase_client, refreshed->access_token);
      if (saved) state.current_access_token->set(refreshed->access_token);
    });
    if (!current) {
      console::out(fmt::format("🔒 Token refresh dropped: {}", kSessionSuperseded));
      return Error{fmt::format("Refresh {}", kSessionSuperseded)};
    }
    if (!saved) return Error{fmt::format("Refreshed but failed to save: {}", saved.error())};
    console::out("✅ Force refresh succeeded");
    return json("Session refreshed");
  }
  const std::string failure = refreshed.error();
  if (auto portal = portal_base_url()) {
    report_client_error(std::move(*portal), *user_id, "desktop_force_refresh", failure);
  }
  return Error{fmt::format("Refresh failed: {}. Please log in again.", failure)};
}

}  // namespace

void register_session_commands(CommandRegistry& registry, const CommandServices& services) {
  registry.must_add("restore_session", [services](AppState& state, const CommandArgs&) {
    return restore_session(state, services);
  });
  registry.must_add("force_refresh_session", force_refresh_session);
}

}  // namespace zarno::commands
