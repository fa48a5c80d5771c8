// The desktop extension the program needs on a GNOME Wayland session to see the window in front.
#include <fmt/format.h>

#include <filesystem>

#include "commands/builtin_commands.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/gnome_shell_sources.h"
#include "util/paths.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

bool on_gnome_wayland() {
  const SessionEnvironment env = SessionEnvironment::from_process();
  return env.is_wayland() && env.desktop_is("GNOME");
}

// {"needed": the session is GNOME on Wayland, "installed": its files are in place, "running":
// the shell answers through it}.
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
    running = GnomeWindowSource().active_window().ok();
  }
  return json{{"needed", needed}, {"installed", installed}, {"running", running}};
}

// Installs and enables the extension; {"running": true} when the shell runs it now, false when
// it does at the next log-in.
Result<json> install_desktop_extension(AppState&, const CommandArgs&) {
  if (!on_gnome_wayland()) return Error{"This desktop needs no extension"};
  auto running = install_and_enable_gnome_extension();
  if (!running)
    return Error{fmt::format("Failed to install the GNOME Shell extension: {}", running.error())};
  return json{{"running", *running}};
}

}  // namespace

void register_desktop_extension_commands(CommandRegistry& registry) {
  registry.must_add("get_desktop_extension_status", get_desktop_extension_status);
  registry.must_add("install_desktop_extension", install_desktop_extension);
}

}  // namespace zarno::commands
