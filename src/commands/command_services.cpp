#include "commands/command_services.h"

#include "platform/linux/x11_screen_source.h"
#include "tracker/platform_tracker.h"

namespace zarno::commands {

CommandServices platform_command_services() {
  return CommandServices{
      .clock = real_clock(),
      .make_tracker = platform_tracker_factory(),
      .make_screen_source = [] { return std::make_unique<X11ScreenSource>(); },
  };
}

}  // namespace zarno::commands
