#include "session/session_service.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "api/client_errors.h"
#include "api/portal_client.h"
#include "api/portal_login.h"
#include "encryption/credentials.h"
#include "encryption/encryption_key.h"
#include "session/device_key.h"
#include "session/install.h"
#include "state/app_state.h"
#include "state/config.h"
#include "supabase/supabase_client.h"
#include "tracker/tracking_loop.h"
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
BackendSession backend_sign_in(AppState& state, const platform::SystemInfo& system,
                               std::string_view email, std::string_view password,
                               const std::string& user_id) {
  SupabaseClient client = detached_client(state.supabase_client);
  auto signed_in = client.sign_in_with_password(email, password);
  if (!signed_in.ok()) {
    console::err(fmt::format("⚠️ Legacy Supabase login failed (sync will use API key): {}",
                             signed_in.error()));
    return {};
  }
  BackendSession session{signed_in->access_token, std::nullopt};
  auto key = session::device_key(system, signed_in->access_token, user_id);
  if (!key.ok()) {
    console::err(fmt::format("⚠️ Encryption key unavailable: {}", key.error()));
    return session;
  }
  console::out("🔐 End-to-end encryption ENABLED");
  session.key = std::move(key).value();
  return session;
}

// The stored organisation id; nothing when the file cannot be read or holds none.
std::optional<std::string> stored_organization_id() {
  auto stored = load_credentials();
  if (!stored) return std::nullopt;
  return stored->organization_id;
}

// The device key of a restored session: the key cache for this device and user first (no request
// needed), else the portal's key for `token`. Nothing, said on standard error, when neither gives
// one: that session syncs without encryption.
std::optional<std::string> restored_key(const platform::SystemInfo& system,
                                        const std::string& user_id,
                                        const std::optional<std::string>& token) {
  if (auto device = session::this_device_id(system)) {
    if (auto cached = load_cached_key(*device, user_id); cached && cached->has_value()) {
      return std::move(**cached);
    }
  }
  std::string why = "no stored access token to fetch one";
  if (token) {
    auto key = session::device_key(system, *token, user_id);
    if (key) return std::move(*key);
    why = key.error();
  }
  console::err(fmt::format("⚠️ No encryption key ({}): sync goes out without encryption", why));
  return std::nullopt;
}

Error superseded_restore() {
  console::out(fmt::format("🔒 Session restore dropped: {}", kSessionSuperseded));
  return Error{fmt::format("Session restore {}", kSessionSuperseded)};
}

bool token_expired(const std::string& error) {
  return error.find("JWT expired") != std::string::npos ||
         error.find("PGRST303") != std::string::npos;
}

// Installs a restored session when `ticket` is still current; otherwise nothing changes and the
// answer says the restore was superseded.
Result<std::string> install_restored(AppState& state, const platform::Services& os,
                                     uint64_t ticket, session::SessionGrant grant,
                                     std::string answer) {
  if (grant.encryption_key) console::out("🔐 End-to-end encryption ENABLED");
  if (!session::install_session(state, ticket, std::move(grant), os)) {
    return superseded_restore();
  }
  return answer;
}

// API-key roads: the stored API key, with the stored access token when there is one.
Result<std::string> restore_with_api_key(AppState& state, const platform::Services& os,
                                         uint64_t ticket, const std::string& user_id,
                                         std::string api_key) {
  console::out("🔑 Restoring session with API key...");
  session::SessionGrant grant;
  grant.user_id = user_id;
  grant.organization_id = stored_organization_id();
  grant.api_key = std::move(api_key);
  auto token = get_access_token();
  std::optional<std::string> stored_token;
  if (token) {
    stored_token = *token;
    if (!session::install_access_token(state, ticket, *token)) return superseded_restore();
  }
  grant.encryption_key = restored_key(*os.system, user_id, stored_token);
  return install_restored(state, os, ticket, std::move(grant),
                          token ? "Session restored successfully" : "Session restored (API key)");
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
  Status saved;
  if (!session::renew_tokens(state, ticket, *refreshed, &saved, /*share_unsaved=*/true)) {
    return superseded_restore();
  }
  if (!saved) console::out(fmt::format("⚠️ Failed to save refreshed credentials: {}", saved.error()));
  access_token = refreshed->access_token;
  client.access_token = access_token;
  auto again = client.get_user_profile(user_id);
  if (!again) return Error{fmt::format("Failed to get profile after refresh: {}", again.error())};
  return again;
}

// Hosted-backend token road: no API key, so the stored tokens must carry the session.
Result<std::string> restore_with_token(AppState& state, const platform::Services& os,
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
  if (!session::install_access_token(state, ticket, token)) return superseded_restore();
  SupabaseClient client = detached_client(state.supabase_client);
  client.access_token = token;
  auto profile = profile_with_refresh(state, client, ticket, user_id, *refresh_token, token);
  if (!profile) return std::move(profile).take_error();
  session::SessionGrant grant;
  grant.user_id = user_id;
  grant.organization_id = std::move(profile->organization_id);
  grant.encryption_key = restored_key(*os.system, user_id, token);
  return install_restored(state, os, ticket, std::move(grant), "Session restored successfully");
}

}  // namespace

SessionService::SessionService(platform::Services os) : os_(std::move(os)) {}

Result<std::string> SessionService::log_in(AppState& state, std::string_view email,
                                           std::string_view password, KeepLogin keep) {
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
  BackendSession backend = backend_sign_in(state, *os_.system, email, password, login->user_id);
  // Everything this login changes, the credentials file first, is installed in one step under
  // the session gate, and only while no logout or later login has begun: a login overtaken at
  // any point leaves behind nothing, not even a file the next start would restore.
  session::SessionGrant grant{.user_id = login->user_id,
                              .organization_id = login->organization_id,
                              .api_key = login->api_key,
                              .access_token = std::move(backend.access_token),
                              .encryption_key = std::move(backend.key),
                              // A token left from an earlier session belongs to another login.
                              .clear_stale_token = true};
  const auto installed = session::install_session(state, ticket, std::move(grant), os_, [&] {
    return save_credentials(login->api_key, login->user_id, login->email, login->organization_id,
                            login->organization_name, keep);
  });
  if (!installed) {
    console::out(fmt::format("🔒 Login of {} dropped: {}", login->email, kSessionSuperseded));
    return Error{fmt::format("Login {}", kSessionSuperseded)};
  }
  if (!installed->ok()) {
    return Error{fmt::format("Failed to save credentials: {}", installed->error())};
  }
  return fmt::format("Logged in as {}", login->email);
}

Result<std::string> SessionService::restore(AppState& state) {
  auto user_id = get_user_id();
  if (!user_id) return Error{fmt::format("No stored session: {}", user_id.error())};
  if (state.sync_manager->with([](auto& slot) { return slot != nullptr; })) {
    return std::string("Session restored");
  }
  const uint64_t ticket = state.session_gate->begin();
  if (auto api_key = get_api_key()) {
    return restore_with_api_key(state, os_, ticket, *user_id, std::move(*api_key));
  }
  return restore_with_token(state, os_, ticket, *user_id);
}

Result<std::string> SessionService::refresh(AppState& state) {
  if (is_demo_mode(state.config->app)) return std::string("Demo mode");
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
    if (!session::renew_tokens(state, ticket, *refreshed, &saved, /*share_unsaved=*/false)) {
      console::out(fmt::format("🔒 Token refresh dropped: {}", kSessionSuperseded));
      return Error{fmt::format("Refresh {}", kSessionSuperseded)};
    }
    if (!saved) return Error{fmt::format("Refreshed but failed to save: {}", saved.error())};
    console::out("✅ Force refresh succeeded");
    return std::string("Session refreshed");
  }
  const std::string failure = refreshed.error();
  if (auto portal = portal_base_url()) {
    report_client_error(std::move(*portal), *user_id, "desktop_force_refresh", failure);
  }
  return Error{fmt::format("Refresh failed: {}. Please log in again.", failure)};
}

// The three task flags are cleared first, each in its own hold; the tasks end at their next
// pass. The capture's `enabled` flag is left as it is.
Result<std::string> SessionService::log_out(AppState& state) {
  // Tracking ends as by its stop command: its open activity is stored now, so a login and start
  // right after never count the same seconds twice.
  stop_tracking(tracking_members(state));
  state.screenshot_loop_running->set(false);
  state.ai_processing_enabled->set(false);
  // The AI and sync tasks end now, even asleep between passes.
  state.generations.ai->bump();
  // A login or restore still waiting for the network is dropped when it answers.
  if (auto cleared = session::clear_session(state); !cleared) {
    return Error{fmt::format("Failed to clear credentials: {}", cleared.error())};
  }
  console::out("🔒 Logged out - all tracking/screenshots/AI stopped");
  return std::string("Logged out successfully");
}

}  // namespace zarno
