// The desktop session this program runs in, and the sources of the foreground window, the input
// idle time and the screen images chosen for it once at start-up.
//
// An X11 session (no Wayland display) uses the X11 tracker and screen source as they are. A
// Wayland session asks each desktop's sources in turn (KWin, GNOME Shell, then the generic
// Wayland protocols the compositor's registry offers, then Xwayland) and takes the first that is
// there; a service nothing provides is named as missing, never faked.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/activity_tracker.h"
#include "platform/idle_source.h"
#include "platform/screen_source.h"
#include "platform/window_source.h"
#include "util/result.h"

namespace zarno {

// What the process environment says about the session.
struct SessionEnvironment {
  std::string session_type;     // XDG_SESSION_TYPE, lower case: "x11", "wayland", "tty", ""
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string x_display;        // DISPLAY
  std::string current_desktop;  // XDG_CURRENT_DESKTOP: "sway", "KDE", "ubuntu:GNOME", ...

  static SessionEnvironment from_process();
  // The session says it is Wayland, or says nothing and a Wayland display is named.
  bool is_wayland() const;
  // `name` ("KDE", "GNOME") is one of the colon-separated desktop names, case-insensitively.
  bool desktop_is(std::string_view name) const;
};

// The globals a compositor's registry offers: interface name -> highest version.
using WaylandGlobals = std::map<std::string, uint32_t, std::less<>>;

// Connects to `wayland_display` ("" means $WAYLAND_DISPLAY), reads the registry and disconnects.
// Fails with "Cannot connect to Wayland display {}".
Result<WaylandGlobals> probe_wayland_globals(const std::string& wayland_display);

// What the chooser looks at.
struct SessionProbe {
  SessionEnvironment env;
  WaylandGlobals globals;  // empty on X11 sessions or when the compositor did not answer
  bool offers(std::string_view interface) const { return globals.count(interface) > 0; }
};

// One chosen source: the name printed and answered, and what makes an instance for a task.
template <typename Factory>
struct SourceChoice {
  std::string name;
  Factory make;
};

// A desktop's offer of one service for this session, or nothing when it does not apply (another
// desktop) or is not there (the compositor lacks the interface). Desktop-specific sources plug
// in through functions of this shape (see kwin_sources.h and gnome_sources.h).
template <typename Factory>
using SourceOffer = std::function<std::optional<SourceChoice<Factory>>(const SessionProbe&)>;

struct SessionSources {
  bool x11_session = false;
  // Absent: no source for that service; the matching `missing_*` says why.
  std::optional<SourceChoice<WindowSourceFactory>> window;
  std::optional<SourceChoice<IdleSourceFactory>> idle;
  std::optional<SourceChoice<ScreenSourceFactory>> capture;
  std::optional<std::string> missing_window;
  std::optional<std::string> missing_idle;
  std::optional<std::string> missing_capture;

  // "Session: wayland (sway); window: wlr-foreign-toplevel, idle: ext-idle-notify, capture:
  // wlr-screencopy".
  std::string describe(const SessionProbe& probe) const;
};

// The choice for `probe`, without side effects (tests call it with made-up probes).
SessionSources choose_session_sources(const SessionProbe& probe);

// The sources of this process: chosen from the environment and the compositor at the first call
// (start-up), and chosen again by check_desktop_hooks when the desktop's hook for this program
// (the GNOME Shell extension, KWin) has come or gone. On a Wayland session each choice prints
// the one line naming them and a line for each missing one. Thread-safe.
std::shared_ptr<const SessionSources> session_sources();
// Counts the choices after the first one.
uint64_t session_sources_generation();
// Asks the desktop's hook (at most every two seconds, or at once when `now`) whether it answers
// this program, and chooses the sources again when that changed. Thread-safe.
void check_desktop_hooks(bool now = false);

// The tracker of a Wayland session that follows the process's choice: at each call it checks the
// desktop's hook and takes the sources of a new choice.
std::unique_ptr<ActivityTracker> make_following_session_tracker(
    std::function<bool()> session_locked);
// The screen source that follows the process's choice the same way (at each listing of screens).
std::unique_ptr<ScreenSource> make_following_screen_source();

// The ActivityTracker of a Wayland session: the window from `window`, the idle time from `idle`
// (absent: unknown, so every moment counts as active, and missing_idle_source says why). While
// `session_locked` says so, the window is the lock screen, as on X11.
std::unique_ptr<ActivityTracker> make_session_tracker(std::unique_ptr<WindowSource> window,
                                                      std::unique_ptr<IdleSource> idle,
                                                      std::optional<std::string> missing_idle,
                                                      std::function<bool()> session_locked);

// The file name of the program of `pid` where one is known (as on X11), else the program the
// desktop's application id maps to (app_id_names.h), else the "Unknown (<title>)" form.
std::string wayland_app_name(uint32_t pid, std::string_view app_id, std::string_view title);

}  // namespace zarno
