// DesktopSources: the window, idle and screen sources of this desktop session, as the program's
// tasks take them. It follows a desktop hook of the program's (the GNOME Shell extension, the
// KWin script) that comes or goes while the program runs: the trackers and screen sources it
// makes take the sources chosen anew at their next call. Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/activity_tracker.h"
#include "platform/screen_source.h"
#include "util/result.h"

namespace zarno::platform {

// What the session has now.
struct SourceReport {
  // Why there is no source of the window in front, no idle time, no screen capture (or only a
  // partial one), in words for the page; absent where the source is there.
  std::optional<std::string> missing_window;
  std::optional<std::string> missing_idle;
  std::optional<std::string> missing_capture;
  // The desktop shows the window in front only through the program's extension, which the
  // sources do not use (not installed, or not loaded yet): the page offers it.
  bool extension_offered = false;
};

// The program's desktop extension as the page shows it.
struct ExtensionStatus {
  bool needed = false;     // the session's desktop shows the window in front only through it
  bool installed = false;  // its files are in place
  bool running = false;    // the sources use it now
};

class DesktopSources {
 public:
  virtual ~DesktopSources() = default;

  // The sources as chosen now, after asking the desktop's hook whether it came or went (at most
  // every two seconds, or at once when `ask_hook_now`).
  virtual SourceReport report(bool ask_hook_now = false) = 0;
  // A new tracker for a task of its own; it opens its display connection at its first call.
  virtual std::unique_ptr<ActivityTracker> make_tracker() = 0;
  // A new screen source for a task; null when the session has none (report().missing_capture
  // says why).
  virtual std::unique_ptr<ScreenSource> make_screen_source() = 0;

  // The program's desktop extension (asking the desktop's hook at once).
  virtual ExtensionStatus extension_status() = 0;
  // Installs and enables it: true when the sources use it now, false when the desktop loads it at
  // the next log-in. Fails with "This desktop needs no extension" where it is not needed.
  virtual Result<bool> install_extension() = 0;

  // The program is ending: takes back what its sources put into the desktop (KWin's scripts); no
  // source puts in another afterwards.
  virtual void end() = 0;
};

}  // namespace zarno::platform
