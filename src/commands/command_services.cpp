#include "commands/command_services.h"

#include "platform/linux/gnome_sources.h"
#include "platform/linux/session_sources.h"
#include "tracker/platform_tracker.h"

namespace zarno::commands {

namespace {

void take_session_sources(CommandServices& services) {
  check_desktop_hooks();
  auto sources = session_sources();
  services.make_screen_source = nullptr;
  if (sources->x11_session && sources->capture) {
    services.make_screen_source = sources->capture->make;
  } else if (sources->capture) {
    // A screenshot task started now keeps capturing through whatever is chosen later.
    services.make_screen_source = &make_following_screen_source;
  }
  services.missing_screen_source = sources->missing_capture;
  const SessionEnvironment env = SessionEnvironment::from_process();
  services.extension_offered =
      env.is_wayland() && env.desktop_is("GNOME") &&
      !(sources->window && sources->window->name == kGnomeExtensionSourceName);
  services.missing_tracking_sources.clear();
  for (const auto& missing : {sources->missing_window, sources->missing_idle}) {
    if (missing) services.missing_tracking_sources.push_back(*missing);
  }
}

}  // namespace

CommandServices platform_command_services(std::shared_ptr<platform::SessionEvents> events) {
  CommandServices services;
  services.clock = real_clock();
  services.make_tracker = platform_tracker_factory(std::move(events));
  take_session_sources(services);
  services.update = &take_session_sources;
  return services;
}

}  // namespace zarno::commands
