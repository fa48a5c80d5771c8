// X11ActivityTracker: the foreground window, its title and program, and the input idle time, read
// from the X server over a Display connection of its own (opened at the first call, opened again
// after the server connection broke). When no window is active (the desktop or a panel has the
// focus) or the active one vanishes mid-query, no window is in front (an empty app_name); a lost
// server fails the call and never ends the process.
//
// While the session is locked the foreground window is "lockapp.exe" titled "Lock screen", the
// name the tracking loop knows.
//
// Not thread-safe: one thread at a time uses one instance.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/activity_tracker.h"

namespace zarno {

class X11ActivityTracker final : public ActivityTracker {
 public:
  struct Options {
    // "" means $DISPLAY.
    std::string display_name;
    // True while the user's session is locked; absent means never locked.
    std::function<bool()> session_locked;
  };

  explicit X11ActivityTracker(Options options);
  X11ActivityTracker();
  ~X11ActivityTracker() override;
  X11ActivityTracker(const X11ActivityTracker&) = delete;
  X11ActivityTracker& operator=(const X11ActivityTracker&) = delete;

  // The window in front as last read while the server tells of no change to it (the root's
  // active window, that window's title, process or machine, the window gone), so a pass where
  // nothing changed costs one round trip; without an EWMH window manager, the focus is read anew.
  Result<ActiveWindow> get_active_window() override;
  // That same round trip reads the idle time.
  PassReading read_pass(uint64_t threshold_seconds) override;
  // The RandR monitor holding the active window where there are several (else no screen: the
  // one there is), and the windows of the stacking list shown on it (see x11_screen_view.h).
  Result<ScreenInFront> screen_in_front() override;
  std::string platform_name() const override;
  // Names the X server's missing screensaver extension, the one source of input idle time.
  std::optional<std::string> missing_idle_source() override;

 protected:
  // Without the screensaver extension the idle time is unknown: 0, so the user counts as active
  // rather than as idle for ever.
  Result<uint64_t> idle_milliseconds() override;

 private:
  struct State;
  Options options_;
  std::unique_ptr<State> state_;
};

// The window title as the tracker reports it: its first 511 UTF-16 units, as valid UTF-8. A
// character that needs two units but finds only the 511th left becomes U+FFFD.
std::string cut_window_title(std::string_view utf8);

// "Unknown (<first 30 characters of title>)", or "Unknown" for an empty title.
std::string unknown_app_name(std::string_view title);

// The file name of the program running as `pid`, from /proc/PID/exe, or an "Unknown" form:
// "Unknown (...)" when no such process can be read (pid 0, gone, another user's), "Unknown"
// when the process exists but its program file cannot be named.
std::string process_app_name(uint32_t pid, std::string_view title);

}  // namespace zarno
