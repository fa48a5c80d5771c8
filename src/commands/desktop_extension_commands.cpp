// The desktop extension the program needs on some desktops (GNOME on Wayland) to see the window in
// front.
#include "commands/builtin_commands.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// {"needed": the desktop shows the window in front only through the extension, "installed": its
// files are in place, "running": the tracker uses it}.
Result<json> get_desktop_extension_status(AppState&, const CommandServices& services) {
  const platform::ExtensionStatus status = services.os.desktop->extension_status();
  return json{{"needed", status.needed}, {"installed", status.installed}, {"running", status.running}};
}

// Installs and enables the extension; {"running": true} when the tracker uses it now, false
// when the desktop loads it at the next log-in.
Result<json> install_desktop_extension(AppState&, const CommandServices& services) {
  auto running = services.os.desktop->install_extension();
  if (!running) return std::move(running).take_error();
  return json{{"running", *running}};
}

}  // namespace

void register_desktop_extension_commands(CommandRegistry& registry,
                                         const CommandServices& services) {
  registry.must_add("get_desktop_extension_status", [services](AppState& state, const CommandArgs&) {
    return get_desktop_extension_status(state, services);
  });
  registry.must_add("install_desktop_extension", [services](AppState& state, const CommandArgs&) {
    return install_desktop_extension(state, services);
  });
}

}  // namespace zarno::commands
