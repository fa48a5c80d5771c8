// Session restore and refresh: rebuild or renew the session in memory from the stored login.
#include <string>

#include "commands/builtin_commands.h"
#include "session/session_service.h"

namespace zarno::commands {

Result<nlohmann::json> text_answer(Result<std::string> text) {
  if (!text) return std::move(text).take_error();
  return nlohmann::json(std::move(*text));
}

void register_session_commands(CommandRegistry& registry, const CommandServices& services) {
  registry.must_add("restore_session", [services](AppState& state, const CommandArgs&) {
    return text_answer(SessionService(services.os).restore(state));
  });
  registry.must_add("force_refresh_session", [services](AppState& state, const CommandArgs&) {
    return text_answer(SessionService(services.os).refresh(state));
  });
}

}  // namespace zarno::commands
