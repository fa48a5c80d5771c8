// The program's operating-system services on Linux, built once by start-up: the user's folders
// and the file jobs, the one place the desktop session's sources are chosen (and said), logind's
// session events, the host name and time zone, the real clock.
#pragma once

#include <memory>

#include "platform/linux/logind_monitor.h"
#include "platform/linux/session_sources.h"
#include "platform/services.h"

namespace zarno {

struct LinuxServices {
  platform::Services os;
  // The same object as os.session_events, which start-up starts (LogindMonitor::start) once
  // the program is ready for its events; until then the session never sleeps nor locks.
  std::shared_ptr<LogindMonitor> logind;
  // The same object as os.desktop, for the tools that look at its choice itself.
  std::shared_ptr<LinuxDesktopSources> sources;
};

// The folders and files alone: what start-up reads before the session is probed (the .env and
// configuration files, the data folder). Nothing else is set.
platform::Services make_linux_file_services();

// Probes the session, chooses its sources and prints them (see LinuxDesktopSources), over the
// folders and files of `first` (made by make_linux_file_services when null). `handlers` answer
// logind's events once the monitor runs.
LinuxServices make_linux_services(platform::SessionEventHandlers handlers = {},
                                  const platform::Services* first = nullptr);

}  // namespace zarno
