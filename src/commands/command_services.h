// CommandServices: the operating-system services the command bodies use (the desktop's sources,
// the session events, host name and time zone, the clock), so that tests run every body against
// fakes (a FakeClock, a scripted desktop, generated screen frames, a settable host and zone).
#pragma once

#include "platform/services.h"

namespace zarno::commands {

struct CommandServices {
  // Built once by start-up; every task a command starts takes its tracker, screen source and
  // clock from here, and the health answer reads what the desktop's sources lack now.
  platform::Services os;
};

}  // namespace zarno::commands
