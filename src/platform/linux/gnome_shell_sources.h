// The GNOME Shell (43 and later) sources: the foreground window and the screen image from the
// program's own Shell extension, the input idle time from Mutter's IdleMonitor. Every call goes
// to the unique bus name that owns org.gnome.Shell, so only the shell itself can answer.
//
// Not thread-safe: one thread at a time uses one instance.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/session_sources.h"
#include "platform/screen_source.h"

namespace zarno {

class DesktopBus;

// What the shell answers when the extension is not running there.
inline constexpr const char* kGnomeExtensionMissing =
    "the Zarno extension is not running in GNOME Shell (install it from the permissions page; "
    "GNOME loads a new extension at the next log-in)";

// What the shell answers when the extension it runs was written for another copy of the program
// (another path, an older program) and refuses this one.
inline constexpr const char* kGnomeExtensionForOther =
    "the Zarno extension running in GNOME Shell answers another copy of the program (GNOME loads "
    "the current one at the next log-in)";

// The window in front as the extension names it; all empty while none is.
struct GnomeFocus {
  std::string title, wm_class;
  uint32_t pid = 0;
};

class GnomeWindowSource final : public WindowSource {
 public:
  GnomeWindowSource();
  ~GnomeWindowSource() override;
  GnomeWindowSource(const GnomeWindowSource&) = delete;
  GnomeWindowSource& operator=(const GnomeWindowSource&) = delete;
  // The focused window; an empty one while none is (nothing focused, the desktop, the
  // overview). Fails with kNoForegroundWindow and the reason when the shell or the extension
  // does not answer. The extension sends each change by itself once watched, so a call while it
  // does makes no call to the shell; an older extension that cannot be watched is asked each time.
  Result<ActiveWindow> active_window() override;
  // The extension's view: the window in front, its monitor where there are several, the other
  // windows shown there, topmost first.
  Result<ScreenInFront> screen_in_front() override;

 private:
  Result<ActiveWindow> watch_focus(const std::string& owner);
  Result<ActiveWindow> ask_focus(const std::string& owner);
  void stop_watching();
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters,
                        gpointer self);

  std::unique_ptr<DesktopBus> bus_;
  // The shell's unique name whose signals keep `focus_` current; empty while nothing is watched.
  std::string watched_;
  unsigned subscription_ = 0;
  GnomeFocus focus_;
  // The shell's unique name whose extension cannot be watched (one from before this version, until
  // the next log-in): asked at each call.
  std::string asked_each_time_;
};

// Mutter's idle monitor, asked through the shell's unique name (the process that owns
// org.gnome.Shell also serves org.gnome.Mutter.IdleMonitor).
class MutterIdleSource final : public IdleSource {
 public:
  MutterIdleSource();
  ~MutterIdleSource() override;
  MutterIdleSource(const MutterIdleSource&) = delete;
  MutterIdleSource& operator=(const MutterIdleSource&) = delete;
  // Milliseconds since the last input, or kNoLastInputInfo. Reckoned from the notices Mutter
  // sends by itself: idle watches of growing length and, once one has fired, a watch for the
  // next input. Only the first call (and the first after the shell restarts) asks the shell and
  // waits; later ones read what has arrived, and the input watch is asked for without waiting,
  // once an idle stretch begins.
  Result<uint64_t> idle_milliseconds() override;

  struct Watches;

 private:
  Result<uint64_t> watch(const std::string& owner);
  void stop_watching();

  std::unique_ptr<DesktopBus> bus_;
  // The shell's unique name whose watches are held; empty while none are.
  std::string watched_;
  unsigned subscription_ = 0;
  // Shared with the replies still on their way, which may come after this source is gone.
  std::shared_ptr<Watches> watches_;
};

class GnomeScreenSource final : public ScreenSource {
 public:
  GnomeScreenSource();
  ~GnomeScreenSource() override;
  // One screen, the whole desktop as the shell draws it.
  Result<std::vector<ScreenInfo>> list_screens() override;
  // The whole desktop, or the rectangle of `screen` where it has a size.
  Result<RgbaImage> capture(const ScreenInfo& screen) override;

 private:
  std::unique_ptr<DesktopBus> bus_;
};

// The bus (opened on first use) and the unique name that owns org.gnome.Shell, kept until the bus
// reports a change of owner.
Result<std::string> gnome_shell_owner(std::unique_ptr<DesktopBus>& bus);

}  // namespace zarno
