#include "commands/command_services.h"

#include "platform/linux/session_sources.h"
#include "tracker/platform_tracker.h"

namespace zarno::commands {

CommandServices platform_command_services() {
  const SessionSources& sources = session_sources();
  CommandServices services;
  services.clock = real_clock();
  services.make_tracker = platform_tracker_factory();
  if (sources.capture) services.make_screen_source = sources.capture->make;
  services.missing_screen_source = sources.missing_capture;
  for (const auto& missing : {sources.missing_window, sources.missing_idle}) {
    if (missing) services.missing_tracking_sources.push_back(*missing);
  }
  return services;
}

}  // namespace zarno::commands
