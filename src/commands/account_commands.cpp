// Login and account commands: sign in and out, and who is signed in.
#include <fmt/format.h>

#include "session/session_service.h"
#include "state/app_state.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "encryption/credentials.h"
#include "supabase/supabase_client.h"
#include "sync/sync_manager.h"
#include "tracker/tracking_loop.h"
#include "util/console.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

Result<json> login(AppState& state, const CommandArgs& args, const CommandServices& services) {
  const bool remember = args.optional_bool("rememberMe").value_or(true);
  auto answer = login_to_supabase(state, args.text("email"), args.text("password"), services.clock,
                                  remember ? KeepLogin::kOnDisk : KeepLogin::kThisRunOnly);
  if (!answer) return std::move(answer).take_error();
  return json(std::move(*answer));
}

// The three task flags are cleared first, each in its own hold; the tasks end at their next
// pass. The capture's `enabled` flag and the client's own token are left as they are.
Result<json> logout_from_supabase(AppState& state, const CommandArgs&) {
  // Tracking ends as by its stop command: its open activity is stored now, so a login and start
  // right after never count the same seconds twice.
  stop_tracking(tracking_members(state));
  state.screenshot_loop_running->set(false);
  state.ai_processing_enabled->set(false);
  // The AI and sync tasks end now, even asleep between passes.
  state.generations.ai->bump();
  // A login or restore still waiting for the network is dropped when it answers.
  Status deleted;
  state.session_gate->clear([&] {
    deleted = delete_credentials();
    if (!deleted) return;
    state.current_access_token->set(std::nullopt);
    state.session_user_id->set(std::nullopt);
    state.sync_manager->with([](std::shared_ptr<SyncManager>& slot) { slot.reset(); });
    state.generations.sync->bump();
    // The next login must not reach the hosted backend with this user's token.
    state.supabase_client->with([](SupabaseClient& client) { client.access_token.reset(); });
  });
  if (!deleted) return Error{fmt::format("Failed to clear credentials: {}", deleted.error())};
  console::out("🔒 Logged out - all tracking/screenshots/AI stopped");
  return json("Logged out successfully");
}

Result<json> is_logged_in(AppState& state, const CommandArgs&) {
  if (is_demo_mode(state.config->app)) return json(true);
  return json(has_credentials());
}

Result<json> get_user_info(AppState&, const CommandArgs&) {
  auto email = get_user_email();
  if (!email) return Error{"Not logged in"};
  return json(std::move(*email));
}

// "Remember me" unticked: the login leaves the disk but goes on in memory for this run.
Result<json> clear_credentials(AppState&, const CommandArgs&) {
  if (auto deleted = keep_credentials_in_memory(); !deleted) {
    return Error{fmt::format("Failed to clear credentials: {}", deleted.error())};
  }
  console::out("🗑️ Credentials cleared (user unchecked Remember me)");
  return json("Credentials cleared");
}

}  // namespace

void register_account_commands(CommandRegistry& registry, const CommandServices& services) {
  registry.must_add("login_to_supabase", [services](AppState& state, const CommandArgs& args) {
    return login(state, args, services);
  });
  registry.must_add("logout_from_supabase", logout_from_supabase);
  registry.must_add("is_logged_in", is_logged_in);
  registry.must_add("get_user_info", get_user_info);
  registry.must_add("clear_credentials", clear_credentials);
}

}  // namespace zarno::commands
