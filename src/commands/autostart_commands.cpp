// Start-at-login commands.
#include <fmt/format.h>

#include "commands/builtin_commands.h"
#include "platform/desktop_shell.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

Result<json> is_autostart_enabled(AppState&, const CommandArgs& args) {
  auto enabled = args.shell().autostart().is_enabled();
  if (!enabled) return Error{fmt::format("Failed to check autostart status: {}", enabled.error())};
  return json(*enabled);
}

Result<json> enable_autostart(AppState&, const CommandArgs& args) {
  auto done = args.shell().autostart().enable();
  if (!done) return Error{fmt::format("Failed to enable autostart: {}", done.error())};
  return json(nullptr);
}

Result<json> disable_autostart(AppState&, const CommandArgs& args) {
  auto done = args.shell().autostart().disable();
  if (!done) return Error{fmt::format("Failed to disable autostart: {}", done.error())};
  return json(nullptr);
}

}  // namespace

void register_autostart_commands(CommandRegistry& registry) {
  registry.must_add("is_autostart_enabled", is_autostart_enabled);
  registry.must_add("enable_autostart", enable_autostart);
  registry.must_add("disable_autostart", disable_autostart);
}

}  // namespace zarno::commands
