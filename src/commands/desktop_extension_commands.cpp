// The desktop extension the program needs on a GNOME Wayland session to see the window in front.
#include <fmt/format.h>

#include <filesystem>

#include "commands/builtin_commands.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/gnome_shell_sources.h"
#include "platform/linux/gnome_sources.h"
#include "util/paths.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

bool on_gnome_wayland() {
  const SessionEnvironment env = SessionEnvironment::from_process();
  return env.is_wayland() && env.desktop_is("GNOME");
}

// The window source chosen now is the extension (asking the shell at once whether it answers).
bool tracker_uses_extension() {
  check_desktop_hooks(true);
  auto sources = session_sources();
  return sources->window && sources->window->name == kGnomeExtensionSourceName;
}

// {"needed": the session is GNOME on Wayland, "installed": its files are in place, "running":
// the tracker uses it}.
Result<json> get_desktop_extension_status(AppState&, const CommandArgs&) {
  const bool needed = on_gnome_wayland();
  bool installed = false;
  bool running = false;
  if (needed) {
    if (auto data = xdg_data_home()) {
      std::error_code ec;
      installed = std::filesystem::exists(
          *data / "gnome-shell" / "extensions" / kGnomeExtensionUuid / "extension.js", ec);
    }
    running = tracker_uses_extension();
  }
  return json{{"needed", needed}, {"installed", installed}, {"running", running}};
}

// Installs and enables the extension; {"running": true} when the tracker uses it now, false
// when the shell loads it at the next log-in.
Result<json> install_desktop_extension(AppState&, const CommandArgs&) {
  if (!on_gnome_wayland()) return Error{"This desktop needs no extension"};
  auto running = install_and_enable_gnome_extension();
  if (!running)
    return Error{fmt::format("Failed to install the GNOME Shell extension: {}", running.error())};
  return json{{"running", *running && tracker_uses_extension()}};
}

}  // namespace

void register_desktop_extension_commands(CommandRegistry& registry) {
  registry.must_add("get_desktop_extension_status", get_desktop_extension_status);
  registry.must_add("install_desktop_extension", install_desktop_extension);
}

}  // namespace zarno::commands
