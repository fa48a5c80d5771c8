#include "commands/command_services.h"

#include "platform/linux/desktop_session.h"
#include "platform/linux/x11_screen_source.h"
#include "tracker/platform_tracker.h"

namespace zarno::commands {

CommandServices platform_command_services() {
  return CommandServices{
      .clock = real_clock(),
      .make_tracker = platform_tracker_factory(),
      .make_screen_source = []() -> std::unique_ptr<ScreenSource> {
        if (auto desktop = make_desktop_screen_source(desktop_kind(session_environment())))
          return desktop;
        return std::make_unique<X11ScreenSource>();
      },
  };
}

}  // namespace zarno::commands
