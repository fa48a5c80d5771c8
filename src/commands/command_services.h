// CommandServices: the clock and the platform objects the command bodies use, so that tests run
// every body against fakes (a FakeClock, a scripted desktop, generated screen frames).
#pragma once

#include <functional>
#include <memory>

#include "platform/screen_source.h"
#include "tracker/activity_tracker.h"
#include "util/clock.h"

namespace zarno::commands {

// Makes a new screen source for a screenshot task that is starting.
using ScreenSourceFactory = std::function<std::unique_ptr<ScreenSource>()>;

struct CommandServices {
  // The UTC time of heartbeats and health answers, and the clock every started task sleeps on.
  std::shared_ptr<Clock> clock;
  // A new tracker for each tracking or screenshot task a command starts.
  TrackerFactory make_tracker;
  ScreenSourceFactory make_screen_source;
};

// The running program's services: the real clock, the platform tracker and the X11 screens of
// $DISPLAY.
CommandServices platform_command_services();

}  // namespace zarno::commands
