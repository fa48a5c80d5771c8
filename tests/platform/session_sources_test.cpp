#include "platform/linux/session_sources.h"

#include <gtest/gtest.h>

#include "platform/linux/kwin_window_source.h"
#include "testing/fake_folders.h"
#include "testing/fake_session_events.h"
#include "util/console.h"

namespace zarno {
namespace {

// The sources' shared parts, with no folder known.
SourceContext no_folders() {
  return SourceContext{std::make_shared<FakeFolders>(),
                       std::make_shared<KwinScripts>("/nonexistent")};
}

SessionProbe probe(std::string type, std::string wayland, std::string x, std::string desktop,
                   std::vector<std::string> globals = {}) {
  SessionProbe p{SessionEnvironment{std::move(type), std::move(wayland), std::move(x),
                                    std::move(desktop)},
                 {}};
  for (auto& name : globals) p.globals.emplace(std::move(name), 1);
  return p;
}

std::string name_of(const auto& choice) { return choice ? choice->name : "none"; }

TEST(SessionSources, EachSessionGetsTheSourcesItOffersAndNamesTheRest) {
  const std::vector<std::string> sway_globals = {"zwlr_foreign_toplevel_manager_v1",
                                                 "zwlr_screencopy_manager_v1", "wl_shm",
                                                 "org_kde_kwin_idle"};
  struct Case {
    const char* name;
    SessionProbe probe;
    bool x11;
    const char* window;
    const char* idle;
    const char* capture;
    int missing;  // how many of window, idle, capture are named missing
  };
  const Case cases[] = {
      {"X11 session", probe("x11", "", ":0", "XFCE"), true, "X11", "X11 screensaver", "X11", 0},
      // A session that says X11 stays X11 even when a Wayland display is named.
      {"X11 with a stray Wayland name", probe("x11", "wayland-0", ":0", "", sway_globals), true,
       "X11", "X11 screensaver", "X11", 0},
      {"no session type, DISPLAY only", probe("", "", ":1", ""), true, "X11", "X11 screensaver",
       "X11", 0},
      {"sway", probe("wayland", "wayland-1", ":0", "sway", sway_globals), false,
       "wlr-foreign-toplevel", "org-kde-kwin-idle", "wlr-screencopy", 0},
      {"no session type, Wayland display", probe("", "wayland-1", "", "", sway_globals), false,
       "wlr-foreign-toplevel", "org-kde-kwin-idle", "wlr-screencopy", 0},
      {"ext-idle-notify first",
       probe("wayland", "wayland-0", ":0", "KDE", {"ext_idle_notifier_v1", "org_kde_kwin_idle"}),
       false, "Xwayland (X windows only)", "ext-idle-notify", "none", 2},
      // screencopy needs shared memory to copy into.
      {"screencopy without wl_shm",
       probe("wayland", "wayland-0", "", "sway",
             {"zwlr_foreign_toplevel_manager_v1", "zwlr_screencopy_manager_v1"}),
       false, "wlr-foreign-toplevel", "none", "none", 2},
      {"Xwayland only", probe("wayland", "wayland-0", ":0", "GNOME"), false,
       "Xwayland (X windows only)", "none", "none", 3},
      {"Wayland only, nothing offered", probe("wayland", "wayland-0", "", "GNOME"), false, "none",
       "none", "none", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionSources s = choose_session_sources(c.probe, no_folders());
    EXPECT_EQ(s.x11_session, c.x11);
    EXPECT_EQ(name_of(s.window), c.window);
    EXPECT_EQ(name_of(s.idle), c.idle);
    EXPECT_EQ(name_of(s.capture), c.capture);
    EXPECT_EQ(int{s.missing_window.has_value()} + int{s.missing_idle.has_value()} +
                  int{s.missing_capture.has_value()},
              c.missing);
    // Every source chosen can be made.
    if (s.window) {
      EXPECT_TRUE(s.window->make);
    }
    if (s.idle) {
      EXPECT_TRUE(s.idle->make);
    }
    if (s.capture) {
      EXPECT_TRUE(s.capture->make);
    }
    // What the page and enable_screenshots say is what is missing.
    EXPECT_EQ(s.capture.has_value(), !s.missing_capture.has_value());
  }
}

TEST(SessionSources, MissingSourcesAndTheStartUpLineSayWhatAndWhere) {
  const SessionProbe p = probe("wayland", "wayland-0", ":0", "ubuntu:GNOME");
  const SessionSources s = choose_session_sources(p, no_folders());
  EXPECT_EQ(s.missing_window,
            "the Wayland desktop (ubuntu:GNOME) names no Wayland window to this program: only X "
            "windows are tracked");
  EXPECT_EQ(s.missing_idle,
            "the Wayland desktop (ubuntu:GNOME) offers no idle-time source to this program");
  EXPECT_EQ(s.missing_capture,
            "the Wayland desktop (ubuntu:GNOME) offers no screen capture to this program");
  EXPECT_EQ(s.describe(p),
            "🖥️  Session: wayland (ubuntu:GNOME); window: Xwayland (X windows only), idle: none, "
            "screenshots: none");
  EXPECT_EQ(
      choose_session_sources(probe("wayland", "wayland-0", "", ""), no_folders()).missing_window,
      "the Wayland desktop (unknown desktop) names no window to this program");
}

TEST(SessionSources, DesktopNamesAreMatchedWholeAndCaseInsensitively) {
  const SessionEnvironment env{"wayland", "wayland-0", "", "ubuntu:GNOME"};
  EXPECT_TRUE(env.desktop_is("GNOME"));
  EXPECT_TRUE(env.desktop_is("gnome"));
  EXPECT_TRUE(env.desktop_is("ubuntu"));
  EXPECT_FALSE(env.desktop_is("GNOME-Classic"));
  EXPECT_FALSE(env.desktop_is("KDE"));
  EXPECT_FALSE(SessionEnvironment{}.desktop_is("KDE"));
}

// Without a display the tracker says nothing can be named instead of failing every pass, and
// counts the idle time it cannot measure as unknown.
TEST(SessionSources, ATrackerWithoutSourcesNamesNoWindowAndSaysWhyIdleIsUnknown) {
  auto tracker = make_session_tracker(nullptr, nullptr, "no idle source here", nullptr);
  auto window = tracker->get_active_window();
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(window->app_name, "");
  EXPECT_EQ(tracker->missing_idle_source(), "no idle source here");
  EXPECT_EQ(tracker->get_idle_seconds().value_or(99), 0u);
  EXPECT_EQ(tracker->platform_name(), "Linux");
  bool locked = true;
  auto locking = make_session_tracker(nullptr, nullptr, std::nullopt, [&] { return locked; });
  EXPECT_EQ(locking->get_active_window()->app_name, "lockapp.exe");
}

// The sources object of a Wayland desktop that offers this program nothing: what it lacks is in
// the report and was said once at the choice, no screen source is handed out, and its trackers
// show the lock screen while the session events say the session is locked.
TEST(LinuxDesktopSources, AWaylandDesktopWithoutSourcesIsReportedAndItsTrackersFollowTheLock) {
  console::Capture console;
  auto events = std::make_shared<testing::FakeSessionEvents>();
  auto sources = std::make_shared<LinuxDesktopSources>(
      events, probe("wayland", "wayland-9", "", "sway"), std::make_shared<FakeFolders>());
  EXPECT_EQ(console.out_lines(),
            (std::vector<std::string>{
                "🖥️  Session: wayland (sway); window: none, idle: none, screenshots: none",
                "⚠️  the Wayland desktop (sway) names no window to this program",
                "⚠️  the Wayland desktop (sway) offers no screen capture to this program"}));
  const platform::SourceReport report = sources->report(/*ask_hook_now=*/true);
  EXPECT_EQ(report.missing_window, "the Wayland desktop (sway) names no window to this program");
  EXPECT_EQ(report.missing_idle,
            "the Wayland desktop (sway) offers no idle-time source to this program");
  EXPECT_EQ(report.missing_capture,
            "the Wayland desktop (sway) offers no screen capture to this program");
  EXPECT_FALSE(report.extension_offered);
  EXPECT_EQ(sources->make_screen_source(), nullptr);
  EXPECT_FALSE(sources->extension_status().needed);
  EXPECT_EQ(sources->install_extension().error(), "This desktop needs no extension");
  EXPECT_EQ(sources->generation(), 0u);

  auto tracker = sources->make_tracker();
  EXPECT_EQ(tracker->get_active_window()->app_name, "");
  EXPECT_EQ(tracker->missing_idle_source(), report.missing_idle);
  events->locked = true;
  EXPECT_EQ(tracker->get_active_window()->app_name, "lockapp.exe");
  EXPECT_EQ(sources->make_tracker()->get_active_window()->window_title, "Lock screen");
}

TEST(SessionSources, WaylandAppNamesComeFromTheProcessElseTheDesktopsId) {
  EXPECT_EQ(wayland_app_name(0, "org.gnome.Nautilus", "Files"), "org.gnome.Nautilus");
  EXPECT_EQ(wayland_app_name(0, "", "Files"), "Unknown (Files)");
  // A pid that names no readable process falls back on the desktop's id.
  EXPECT_EQ(wayland_app_name(0x7ffffff0, "foot", "shell"), "foot");
}

}  // namespace
}  // namespace zarno
