#include "platform/linux/session_sources.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "platform/linux/app_id_names.h"
#include "platform/linux/desktop_bus.h"
#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/gnome_shell_sources.h"
#include "platform/linux/gnome_sources.h"
#include "platform/linux/kwin_sources.h"
#include "platform/linux/kwin_window_source.h"
#include "platform/linux/process_names.h"
#include "platform/linux/wayland_connection.h"
#include "platform/linux/wlr_sources.h"
#include "platform/linux/x11_idle_source.h"
#include "platform/linux/x11_screen_source.h"
#include "platform/linux/x11_window_source.h"
#include "util/console.h"
#include "util/env.h"

namespace zarno {
namespace {

std::string env_or_empty(const char* name) { return env_get(name).value_or(""); }

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

class SessionTracker final : public ActivityTracker {
 public:
  SessionTracker(std::unique_ptr<WindowSource> window, std::unique_ptr<IdleSource> idle,
                 std::optional<std::string> missing_idle, std::function<bool()> session_locked)
      : window_(std::move(window)),
        idle_(std::move(idle)),
        missing_idle_(std::move(missing_idle)),
        session_locked_(std::move(session_locked)) {}

  // Follows the choice of `chooser`: takes new sources at the first call after a desktop hook
  // appeared or went.
  static std::unique_ptr<SessionTracker> following(std::shared_ptr<LinuxDesktopSources> chooser,
                                                   std::function<bool()> session_locked) {
    auto tracker = std::make_unique<SessionTracker>(nullptr, nullptr, std::nullopt,
                                                    std::move(session_locked));
    tracker->chooser_ = std::move(chooser);
    tracker->take_current();
    return tracker;
  }

  Result<ActiveWindow> get_active_window() override {
    follow();
    if (session_locked_ && session_locked_()) return lock_screen();
    if (!window_) return ActiveWindow{};
    return window_->active_window();
  }
  // As ActivityTracker's, except that where the window source read the idle time in the same
  // request, that reading serves (and is taken even when the window query failed).
  PassReading read_pass(uint64_t threshold_seconds) override {
    follow();
    Result<ActiveWindow> window = ActiveWindow{};
    std::optional<Result<uint64_t>> idle;
    if (session_locked_ && session_locked_()) {
      window = lock_screen();
    } else if (window_) {
      window = window_->active_window();
      idle = window_->idle_in_same_read();
    }
    if (idle) {
      Result<bool> active = Error{kNoLastInputInfo};
      if (*idle) active = **idle / 1000 < threshold_seconds;
      return {std::move(window), std::move(active)};
    }
    if (!window) return {std::move(window), Error{kNoLastInputInfo}};
    return {std::move(window), is_user_active_with_threshold(threshold_seconds)};
  }
  Result<ScreenInFront> screen_in_front() override {
    follow();
    if (session_locked_ && session_locked_()) return ScreenInFront{lock_screen(), {}, {}};
    if (!window_) return ScreenInFront{};
    return window_->screen_in_front();
  }
  std::string platform_name() const override { return "Linux"; }
  std::optional<std::string> missing_idle_source() override {
    return idle_ ? idle_->missing_reason() : missing_idle_;
  }

 protected:
  Result<uint64_t> idle_milliseconds() override {
    if (!idle_) return uint64_t{0};
    return idle_->idle_milliseconds();
  }

 private:
  static ActiveWindow lock_screen() { return ActiveWindow{"lockapp.exe", "Lock screen", 0u}; }

  void take_current() {
    auto sources = chooser_->current();
    generation_ = chooser_->generation();
    window_ = sources->window && sources->window->make ? sources->window->make() : nullptr;
    idle_ = sources->idle && sources->idle->make ? sources->idle->make() : nullptr;
    missing_idle_ = sources->missing_idle;
  }

  void follow() {
    if (!chooser_) return;
    chooser_->check_desktop_hooks();
    if (chooser_->generation() != generation_) take_current();
  }

  std::shared_ptr<LinuxDesktopSources> chooser_;
  uint64_t generation_ = 0;
  std::unique_ptr<WindowSource> window_;
  std::unique_ptr<IdleSource> idle_;
  std::optional<std::string> missing_idle_;
  std::function<bool()> session_locked_;
};

template <typename Factory>
std::optional<SourceChoice<Factory>> first_offer(
    const SessionProbe& probe, std::initializer_list<SourceOffer<Factory>> offers) {
  for (const auto& offer : offers) {
    if (auto chosen = offer(probe)) return chosen;
  }
  return std::nullopt;
}

std::string desktop_label(const SessionEnvironment& env) {
  return env.current_desktop.empty() ? "unknown desktop" : env.current_desktop;
}

}  // namespace

SessionEnvironment SessionEnvironment::from_process() {
  return SessionEnvironment{to_lower_ascii(env_or_empty("XDG_SESSION_TYPE")),
                            env_or_empty("WAYLAND_DISPLAY"), env_or_empty("DISPLAY"),
                            env_or_empty("XDG_CURRENT_DESKTOP")};
}

bool SessionEnvironment::is_wayland() const {
  if (session_type == "wayland") return true;
  if (session_type == "x11") return false;
  return !wayland_display.empty();
}

bool SessionEnvironment::desktop_is(std::string_view name) const {
  const std::string wanted = to_lower_ascii(name);
  size_t start = 0;
  while (start <= current_desktop.size()) {
    size_t end = current_desktop.find(':', start);
    if (end == std::string::npos) end = current_desktop.size();
    if (to_lower_ascii(std::string_view(current_desktop).substr(start, end - start)) == wanted)
      return true;
    start = end + 1;
  }
  return false;
}

Result<WaylandGlobals> probe_wayland_globals(const std::string& wayland_display) {
  auto connection = WaylandConnection::open(wayland_display);
  if (!connection) return std::move(connection).take_error();
  return (*connection)->globals();
}

SessionSources choose_session_sources(const SessionProbe& probe, const SourceContext& context) {
  SessionSources sources;
  const SessionEnvironment& env = probe.env;
  if (!env.is_wayland()) {
    sources.x11_session = true;
    // An X server without the screensaver extension is named by the idle source itself. The
    // session's tracker makes the two as a pair on one connection (make_x11_tracker).
    sources.window = SourceChoice<WindowSourceFactory>{
        "X11", [] { return std::make_unique<X11WindowSource>(); }};
    sources.idle = SourceChoice<IdleSourceFactory>{
        "X11 screensaver", [] { return std::make_unique<X11IdleSource>(); }};
    sources.capture = SourceChoice<ScreenSourceFactory>{
        "X11", [] { return std::make_unique<X11ScreenSource>(); }};
    return sources;
  }

  // The offers that need the sources' shared parts, in the shape of the others.
  const auto with_context = [&context](auto offer) {
    return [offer, &context](const SessionProbe& p) { return offer(p, context); };
  };
  sources.window = first_offer<WindowSourceFactory>(probe, {
      with_context(offer_kwin_window),
      offer_gnome_window,
      offer_wlr_window,
  });
  if (!sources.window && !env.x_display.empty()) {
    // X windows only, as Xwayland sees them: while a Wayland window has the focus Xwayland names
    // none, a window that cannot be named (not the desktop), which ends the open activity.
    sources.window = SourceChoice<WindowSourceFactory>{
        "Xwayland (X windows only)", [] { return std::make_unique<X11WindowSource>(); }};
    sources.missing_window = fmt::format(
        "the Wayland desktop ({}) names no Wayland window to this program: only X windows are "
        "tracked",
        desktop_label(env));
  } else if (!sources.window) {
    sources.missing_window =
        fmt::format("the Wayland desktop ({}) names no window to this program", desktop_label(env));
  }

  sources.idle = first_offer<IdleSourceFactory>(probe, {
      offer_gnome_idle,
      offer_wayland_idle,
  });
  if (!sources.idle) {
    sources.missing_idle = fmt::format(
        "the Wayland desktop ({}) offers no idle-time source to this program", desktop_label(env));
  }

  sources.capture = first_offer<ScreenSourceFactory>(probe, {
      with_context(offer_kwin_capture),
      offer_gnome_capture,
      offer_wlr_capture,
  });
  if (!sources.capture) {
    sources.missing_capture = fmt::format(
        "the Wayland desktop ({}) offers no screen capture to this program", desktop_label(env));
  }
  return sources;
}

std::string SessionSources::describe(const SessionProbe& probe) const {
  const auto name = [](const auto& choice) { return choice ? choice->name : std::string("none"); };
  const std::string session = x11_session ? "x11" : "wayland";
  return fmt::format("🖥️  Session: {} ({}); window: {}, idle: {}, screenshots: {}", session,
                     desktop_label(probe.env), name(window), name(idle), name(capture));
}

namespace {

// How often the hook is asked whether it still answers (or now does): within a tracking pass.
constexpr std::chrono::seconds kHookCheckEvery{2};

// Chooses for `probe` and prints what a Wayland session uses.
std::shared_ptr<const SessionSources> choose_and_say(const SessionProbe& probe,
                                                     const SourceContext& context) {
  auto sources = std::make_shared<SessionSources>(choose_session_sources(probe, context));
  // An X11 session prints what it always has; a Wayland session names its sources.
  if (sources->x11_session) return sources;
  console::out(sources->describe(probe));
  // A missing idle source is said by the tracker at start-up, with what it means.
  for (const auto& missing : {sources->missing_window, sources->missing_capture}) {
    if (missing) console::out(fmt::format("⚠️  {}", *missing));
  }
  return sources;
}

bool on_gnome_wayland(const SessionEnvironment& env) {
  return env.is_wayland() && env.desktop_is("GNOME");
}

// The screen source of a chooser's current choice, taken afresh when the choice changes.
class FollowingScreenSource final : public ScreenSource {
 public:
  explicit FollowingScreenSource(std::shared_ptr<LinuxDesktopSources> chooser)
      : chooser_(std::move(chooser)) {}

  Result<std::vector<ScreenInfo>> list_screens() override {
    if (!follow()) return Error{missing_};
    return source_->list_screens();
  }
  Result<RgbaImage> capture(const ScreenInfo& screen) override {
    if (!source_) return Error{missing_};
    return source_->capture(screen);
  }
  // The chosen source is asked: a desktop that refuses this program is told apart from one that
  // grants it only by asking the desktop.
  Status check_access() override {
    if (!follow()) return Error{missing_};
    return source_->check_access();
  }

 private:
  // Takes the source of the current choice; false when there is none.
  bool follow() {
    chooser_->check_desktop_hooks();
    if (!source_ || generation_ != chooser_->generation()) {
      auto sources = chooser_->current();
      generation_ = chooser_->generation();
      source_ = sources->capture && sources->capture->make ? sources->capture->make() : nullptr;
      missing_ = sources->missing_capture.value_or("this desktop offers no screen capture");
    }
    return source_ != nullptr;
  }

  const std::shared_ptr<LinuxDesktopSources> chooser_;
  uint64_t generation_ = 0;
  std::unique_ptr<ScreenSource> source_;
  std::string missing_;
};

}  // namespace

std::shared_ptr<LinuxDesktopSources> LinuxDesktopSources::create(
    std::shared_ptr<platform::SessionEvents> events,
    std::shared_ptr<const platform::Folders> folders) {
  SessionProbe probe{SessionEnvironment::from_process(), {}};
  if (probe.env.is_wayland()) {
    prepare_kwin_session(probe.env, *folders);
    auto globals = probe_wayland_globals(probe.env.wayland_display);
    if (globals) {
      probe.globals = std::move(*globals);
    } else {
      console::err(fmt::format("⚠️  {}", globals.error()));
    }
  }
  return std::make_shared<LinuxDesktopSources>(std::move(events), std::move(probe),
                                               std::move(folders));
}

LinuxDesktopSources::LinuxDesktopSources(std::shared_ptr<platform::SessionEvents> events,
                                         SessionProbe probe,
                                         std::shared_ptr<const platform::Folders> folders)
    : events_(std::move(events)),
      context_{folders, std::make_shared<KwinScripts>(folders->runtime_dir().value_or(
                            std::filesystem::path(g_get_user_runtime_dir())))},
      probe_(std::move(probe)) {
  hook_ = desktop_hook_answers();
  sources_ = choose_and_say(probe_, context_);
  checked_ = std::chrono::steady_clock::now();
}

LinuxDesktopSources::~LinuxDesktopSources() = default;

std::optional<bool> LinuxDesktopSources::desktop_hook_answers() {
  // The GNOME Shell extension on GNOME, KWin (which runs the program's own script) on KDE: one
  // connection for every check, which mutex_ keeps one at a time.
  if (!probe_.env.is_wayland()) return std::nullopt;
  if (probe_.env.desktop_is("KDE")) return kwin_hook_answers(kwin_bus_);
  if (probe_.env.desktop_is("GNOME")) return gnome_hook_answers(gnome_source_);
  return std::nullopt;
}

void LinuxDesktopSources::end() { context_.kwin_scripts->unload_all(); }

std::shared_ptr<const SessionSources> LinuxDesktopSources::current() const {
  std::lock_guard lock(mutex_);
  return sources_;
}

void LinuxDesktopSources::check_desktop_hooks(bool now_please) {
  std::lock_guard lock(mutex_);
  if (!hook_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!now_please && now - checked_ < kHookCheckEvery) return;
  checked_ = now;
  const std::optional<bool> hook = desktop_hook_answers();
  if (hook == hook_) return;
  hook_ = hook;
  console::out(*hook ? "🧩 The desktop's hook for this program answers now: choosing the sources again"
                     : "🧩 The desktop's hook for this program went away: choosing the sources again");
  sources_ = choose_and_say(probe_, context_);
  generation_.fetch_add(1);
}

platform::SourceReport LinuxDesktopSources::report(bool ask_hook_now) {
  check_desktop_hooks(ask_hook_now);
  const auto sources = current();
  platform::SourceReport report;
  report.missing_window = sources->missing_window;
  report.missing_idle = sources->missing_idle;
  report.missing_capture = sources->missing_capture;
  report.extension_offered =
      on_gnome_wayland(probe_.env) &&
      !(sources->window && sources->window->name == kGnomeExtensionSourceName);
  return report;
}

std::unique_ptr<ActivityTracker> LinuxDesktopSources::make_tracker() {
  auto session_locked = [events = events_] { return events->session_locked(); };
  if (current()->x11_session) return make_x11_tracker("", session_locked);
  return SessionTracker::following(shared_from_this(), session_locked);
}

std::unique_ptr<ScreenSource> LinuxDesktopSources::make_screen_source() {
  check_desktop_hooks();
  const auto sources = current();
  if (!sources->capture) return nullptr;
  if (sources->x11_session) return sources->capture->make();
  // A screenshot task started now keeps capturing through whatever is chosen later.
  return std::make_unique<FollowingScreenSource>(shared_from_this());
}

bool LinuxDesktopSources::uses_gnome_extension() {
  check_desktop_hooks(true);
  const auto sources = current();
  return sources->window && sources->window->name == kGnomeExtensionSourceName;
}

platform::ExtensionStatus LinuxDesktopSources::extension_status() {
  platform::ExtensionStatus status;
  status.needed = on_gnome_wayland(probe_.env);
  if (status.needed) {
    if (auto extensions = gnome_extensions_dir(*context_.folders)) {
      std::error_code ec;
      status.installed =
          std::filesystem::exists(*extensions / kGnomeExtensionUuid / "extension.js", ec);
    }
    status.running = uses_gnome_extension();
  }
  return status;
}

Result<bool> LinuxDesktopSources::install_extension() {
  if (!on_gnome_wayland(probe_.env))
    return Error{"This desktop needs no extension"};
  auto running = install_and_enable_gnome_extension(*context_.folders);
  if (!running)
    return Error{fmt::format("Failed to install the GNOME Shell extension: {}", running.error())};
  return *running && uses_gnome_extension();
}

std::unique_ptr<ActivityTracker> make_session_tracker(std::unique_ptr<WindowSource> window,
                                                      std::unique_ptr<IdleSource> idle,
                                                      std::optional<std::string> missing_idle,
                                                      std::function<bool()> session_locked) {
  return std::make_unique<SessionTracker>(std::move(window), std::move(idle),
                                          std::move(missing_idle), std::move(session_locked));
}

std::string wayland_app_name(uint32_t pid, std::string_view app_id, std::string_view title) {
  if (pid != 0) {
    std::string name = process_app_name(pid, title);
    // A process this user cannot read is better named by the desktop's id.
    if (!name.starts_with("Unknown") || app_id.empty()) return name;
  }
  if (!app_id.empty()) return app_name_for_app_id(app_id);
  return unknown_app_name(title);
}

}  // namespace zarno
