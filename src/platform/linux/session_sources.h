// The desktop session this program runs in, and the sources of the foreground window, the input
// idle time and the screen images chosen for it once at start-up.
//
// An X11 session (no Wayland display) uses the X11 tracker and screen source as they are. A
// Wayland session asks each desktop's sources in turn (KWin, GNOME Shell, then the generic
// Wayland protocols the compositor's registry offers, then Xwayland) and takes the first that is
// there; a service nothing provides is named as missing, never faked.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/activity_tracker.h"
#include "platform/desktop_sources.h"
#include "platform/folders.h"
#include "platform/idle_source.h"
#include "platform/screen_source.h"
#include "platform/session_events.h"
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

class DesktopBus;
class GnomeWindowSource;
class KwinScripts;

// What the sources of one LinuxDesktopSources share: the user's folders (where the desktops'
// entries and extension are, the program's path) and the scripts its KWin window sources load.
struct SourceContext {
  std::shared_ptr<const platform::Folders> folders;
  std::shared_ptr<KwinScripts> kwin_scripts;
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

// The choice for `probe`, without side effects (tests call it with made-up probes); the sources
// it makes share `context`.
SessionSources choose_session_sources(const SessionProbe& probe, const SourceContext& context);

// The desktop sources of this process: chosen from the environment and the compositor when made
// (start-up), and chosen again when the desktop's hook for this program (the GNOME Shell
// extension, KWin) has come or gone. On a Wayland session each choice prints the one line naming
// them and a line for each missing one. The trackers of a Wayland session and its screen sources
// follow the choice: at each call they check the desktop's hook and take the sources of a new
// choice; an X11 session's are X11's for good. Thread-safe.
class LinuxDesktopSources final : public platform::DesktopSources,
                                  public std::enable_shared_from_this<LinuxDesktopSources> {
 public:
  // Probes this process's session; the trackers it makes report the lock screen as `events`
  // tell, and its sources find the user's files in `folders`.
  static std::shared_ptr<LinuxDesktopSources> create(
      std::shared_ptr<platform::SessionEvents> events,
      std::shared_ptr<const platform::Folders> folders);

  platform::SourceReport report(bool ask_hook_now = false) override;
  std::unique_ptr<ActivityTracker> make_tracker() override;
  std::unique_ptr<ScreenSource> make_screen_source() override;
  platform::ExtensionStatus extension_status() override;
  Result<bool> install_extension() override;
  // Unloads the scripts its KWin sources loaded.
  void end() override;

  // The choice as it is now.
  std::shared_ptr<const SessionSources> current() const;
  // Counts the choices after the first one.
  uint64_t generation() const { return generation_.load(); }
  // Asks the desktop's hook (at most every two seconds, or at once when `now`) whether it answers
  // this program, and chooses the sources again when that changed.
  void check_desktop_hooks(bool now = false);

  // Chooses for `probe` as it stands (tests pass made-up ones) and says the choice.
  LinuxDesktopSources(std::shared_ptr<platform::SessionEvents> events, SessionProbe probe,
                      std::shared_ptr<const platform::Folders> folders);
  ~LinuxDesktopSources() override;

 private:
  // The window source chosen now is the program's GNOME Shell extension (the shell asked now).
  bool uses_gnome_extension();
  // Whether the session's desktop hook answers this program (nothing: the desktop has none).
  // Under mutex_.
  std::optional<bool> desktop_hook_answers();

  const std::shared_ptr<platform::SessionEvents> events_;
  const SourceContext context_;
  mutable std::mutex mutex_;
  // The connection and the source the hook checks reuse (under mutex_).
  std::unique_ptr<DesktopBus> kwin_bus_;
  std::unique_ptr<GnomeWindowSource> gnome_source_;
  SessionProbe probe_;
  std::shared_ptr<const SessionSources> sources_;
  std::optional<bool> hook_;
  std::atomic<uint64_t> generation_{0};
  std::chrono::steady_clock::time_point checked_{};
};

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
