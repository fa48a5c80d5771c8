// CommandServices: the clock and the platform objects the command bodies use, so that tests run
// every body against fakes (a FakeClock, a scripted desktop, generated screen frames).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/activity_tracker.h"
#include "platform/screen_source.h"
#include "platform/session_events.h"
#include "util/clock.h"

namespace zarno::commands {

struct CommandServices {
  // The UTC time of heartbeats and health answers, and the clock every started task sleeps on.
  std::shared_ptr<Clock> clock;
  // A new tracker for each tracking or screenshot task a command starts.
  TrackerFactory make_tracker;
  // A new screen source for each screenshot task; empty when the session has none.
  ScreenSourceFactory make_screen_source;
  // Why the session has no screen source, when make_screen_source is empty.
  std::optional<std::string> missing_screen_source;
  // The session's missing window and idle sources, in words for the page; empty when both are
  // there.
  std::vector<std::string> missing_tracking_sources;
  // The desktop shows the window in front only through the program's extension, which the
  // tracker does not use (not installed, or not loaded yet): the page offers it.
  bool extension_offered = false;
  // Brings the fields above up to date where the session's sources can be chosen again while the
  // program runs; empty where they are fixed (tests).
  std::function<void(CommandServices&)> update;

  // The services as they are now.
  CommandServices current() const {
    CommandServices now = *this;
    if (update) update(now);
    return now;
  }
};

// The running program's services: the real clock, and the tracker and screen source chosen for
// the session, its lock screen as `events` tell it.
CommandServices platform_command_services(std::shared_ptr<platform::SessionEvents> events);

}  // namespace zarno::commands
