// Login and account commands: sign in and out, and who is signed in.
#include <fmt/format.h>

#include "session/session_service.h"
#include "state/app_state.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "encryption/credentials.h"
#include "util/console.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

Result<json> login(AppState& state, const CommandArgs& args, const CommandServices& services) {
  const bool remember = args.optional_bool("rememberMe").value_or(true);
  return text_answer(SessionService(services.os)
                    .log_in(state, args.text("email"), args.text("password"),
                            remember ? KeepLogin::kOnDisk : KeepLogin::kThisRunOnly));
}

Result<json> logout_from_supabase(AppState& state, const CommandArgs&,
                                  const CommandServices& services) {
  return text_answer(SessionService(services.os).log_out(state));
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
  registry.must_add("logout_from_supabase", [services](AppState& state, const CommandArgs& args) {
    return logout_from_supabase(state, args, services);
  });
  registry.must_add("is_logged_in", is_logged_in);
  registry.must_add("get_user_info", get_user_info);
  registry.must_add("clear_credentials", clear_credentials);
}

}  // namespace zarno::commands
