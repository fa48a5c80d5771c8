// The wlroots sources against a real headless sway with Xwayland: a native window (foot) and an
// X window (xterm) in turn, typed into with wtype; a Wayland-only sway without Xwayland.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "db/database.h"
#include "fixtures/temp_dir.h"
#include "fixtures/wayland_session.h"
#include "platform/linux/kwin_window_source.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/sway_ipc.h"
#include "platform/linux/wlr_sources.h"
#include "screenshot/privacy_filter.h"
#include "screenshot/screenshot_capture.h"
#include "testing/fake_folders.h"
#include "tracker/tracking_loop.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessSway;
using testing::ScopedEnvironment;

// The sources' shared parts, with no folder known.
SourceContext no_folders() {
  return SourceContext{std::make_shared<FakeFolders>(),
                       std::make_shared<KwinScripts>("/nonexistent")};
}

constexpr const char* kFootTitle = "foot-window";
constexpr const char* kXtermTitle = "xterm-window";

SessionProbe probe_of(const HeadlessSway& sway) {
  SessionProbe probe;
  for (const auto& [name, value] : sway.environment()) {
    const std::string v = value.value_or("");
    if (name == "WAYLAND_DISPLAY") probe.env.wayland_display = v;
    if (name == "DISPLAY") probe.env.x_display = v;
    if (name == "XDG_SESSION_TYPE") probe.env.session_type = v;
    if (name == "XDG_CURRENT_DESKTOP") probe.env.current_desktop = v;
  }
  auto globals = probe_wayland_globals("");
  if (globals) probe.globals = *globals;
  return probe;
}

// Mean of the red, green and blue bytes of every pixel.
double mean_level(const RgbaImage& image) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    sum += image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2];
  return static_cast<double>(sum) / (static_cast<double>(image.pixels.size()) / 4 * 3);
}

// A window may still be drawing its first frame when it gets the focus: the first capture that is
// not one colour, within 10 s (else the last one taken).
template <class Source, class Screen>
Result<RgbaImage> capture_drawn(Source& screens, const Screen& screen) {
  Result<RgbaImage> frame = Error{"not captured"};
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    frame = screens.capture(screen);
    if (!frame.ok() || !is_blank_image(*frame)) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return frame;
}

class SwaySession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sway_ = new HeadlessSway();
    if (!sway_->ready()) return;
    env_ = new ScopedEnvironment(sway_->environment());
    // The native window on workspace 1, the X window on workspace 2: each fills its screen.
    sway_->command("workspace 1");
    sway_->exec(std::string("foot -T ") + kFootTitle + " cat");
    sway_->wait_focused(kFootTitle);
    sway_->command("workspace 2");
    sway_->exec(std::string("xterm -T ") + kXtermTitle + " -e cat");
    sway_->wait_focused(kXtermTitle);
  }
  static void TearDownTestSuite() {
    delete env_;
    delete sway_;
    env_ = nullptr;
    sway_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sway_->ready()) << sway_->log();
  }
  static void show(const char* title) {
    sway_->command(std::string("workspace ") + (title == kFootTitle ? "1" : "2"));
    ASSERT_TRUE(sway_->wait_focused(title)) << title;
  }

  static HeadlessSway* sway_;
  static ScopedEnvironment* env_;
};
HeadlessSway* SwaySession::sway_ = nullptr;
ScopedEnvironment* SwaySession::env_ = nullptr;

TEST_F(SwaySession, TheChooserTakesTheWlrootsSourcesAndSaysSo) {
  const SessionProbe probe = probe_of(*sway_);
  const SessionSources sources = choose_session_sources(probe, no_folders());
  EXPECT_FALSE(sources.x11_session);
  ASSERT_TRUE(sources.window && sources.idle && sources.capture);
  EXPECT_EQ(sources.window->name, "wlr-foreign-toplevel");
  EXPECT_EQ(sources.idle->name, "org-kde-kwin-idle");  // sway 1.7 has no ext-idle-notify
  EXPECT_EQ(sources.capture->name, "wlr-screencopy");
  EXPECT_FALSE(sources.missing_window || sources.missing_idle || sources.missing_capture);
  EXPECT_EQ(sources.describe(probe),
            "🖥️  Session: wayland (sway); window: wlr-foreign-toplevel, idle: org-kde-kwin-idle, "
            "screenshots: wlr-screencopy");
}

TEST_F(SwaySession, TheWindowInFrontIsNamedByItsProgramForNativeAndXWindows) {
  auto source = make_wlr_toplevel_window_source();
  for (const auto& [title, program] :
       {std::pair{kFootTitle, "foot"}, std::pair{kXtermTitle, "xterm"}}) {
    SCOPED_TRACE(title);
    show(title);
    auto window = source->active_window();
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ(window->app_name, program);
    EXPECT_EQ(window->window_title, title);
    EXPECT_GT(window->process_id.value_or(0), 0u);
  }
}

// Where sway's IPC cannot be reached, the toplevels the compositor announces by itself name the
// window in front after each switch: to the other window, to an empty workspace, and back.
TEST_F(SwaySession, WithoutSwaysIpcTheAnnouncedToplevelsFollowEachSwitch) {
  testing::ScopedEnv no_ipc("SWAYSOCK", "/nonexistent/sway-ipc.sock");
  show(kFootTitle);
  auto source = make_wlr_toplevel_window_source();
  for (const std::string step : {"workspace 2", "workspace 7", "workspace 1"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(sway_->command(step));
    const std::string expected =
        step == "workspace 2" ? kXtermTitle : step == "workspace 7" ? "" : kFootTitle;
    std::string seen = "(not asked)";
    for (int tries = 0; tries < 100 && seen != expected; ++tries) {
      auto window = source->active_window();
      ASSERT_TRUE(window.ok()) << window.error();
      seen = window->window_title;
      if (seen != expected) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(seen, expected);
  }
}

// The tree is read once while nothing changes, and again after each focus change sway reports: a
// switch to the other window, to an empty workspace, and back.
TEST_F(SwaySession, TheFocusWatchReadsTheTreeOnlyAfterSwayReportsAChange) {
  show(kFootTitle);
  SwayFocusWatch watch(sway_->sway_socket());
  const auto title_now = [&]() -> std::string {
    auto focus = watch.focus();
    EXPECT_TRUE(focus.ok()) << focus.error();
    return focus.ok() && focus->window ? focus->window->name : "(none)";
  };
  EXPECT_EQ(title_now(), kFootTitle);
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(title_now(), kFootTitle);
  EXPECT_EQ(watch.tree_reads(), 1u);

  uint64_t reads = watch.tree_reads();
  for (const std::string step : {"workspace 2", "workspace 7", "workspace 1"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(sway_->command(step));
    const std::string expected =
        step == "workspace 2" ? kXtermTitle : step == "workspace 7" ? "(none)" : kFootTitle;
    // The event may still be on its way when the command's answer is in.
    std::string seen;
    for (int tries = 0; tries < 100 && (seen = title_now()) != expected; ++tries)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen, expected);
    EXPECT_GT(watch.tree_reads(), reads);
    reads = watch.tree_reads();
    for (int pass = 0; pass < 3; ++pass) title_now();
    // Events may trail the one that showed the change; after them the answer is kept.
    std::this_thread::sleep_for(100ms);
    title_now();
    reads = watch.tree_reads();
    title_now();
    EXPECT_EQ(watch.tree_reads(), reads);
  }
}

// Where the compositor names no Wayland window, Xwayland alone sees only X windows: a Wayland
// window in front is unnamed (its time ends the open activity), never the X window used before.
TEST_F(SwaySession, XwaylandAloneLeavesAWaylandWindowUnnamed) {
  SessionProbe probe = probe_of(*sway_);
  probe.globals.clear();
  const SessionSources sources = choose_session_sources(probe, no_folders());
  ASSERT_TRUE(sources.window);
  EXPECT_EQ(sources.window->name, "Xwayland (X windows only)");
  EXPECT_TRUE(sources.missing_window && sources.missing_idle && sources.missing_capture);
  EXPECT_FALSE(sources.idle || sources.capture);
  auto source = sources.window->make();
  show(kXtermTitle);
  auto x_window = source->active_window();
  ASSERT_TRUE(x_window.ok()) << x_window.error();
  EXPECT_EQ(x_window->app_name, "xterm");
  show(kFootTitle);
  auto wayland_window = source->active_window();
  ASSERT_TRUE(wayland_window.ok()) << wayland_window.error();
  EXPECT_EQ(wayland_window->app_name, "");
}

TEST_F(SwaySession, ScreenshotsShowTheWindowInFrontAndSkipPrivateOnes) {
  auto screens = make_wlr_screencopy_source();
  auto listed = screens->list_screens();
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "HEADLESS-1");
  EXPECT_EQ(listed->front().width, 1280u);
  EXPECT_EQ(listed->front().height, 800u);

  // foot's background is dark, xterm's white: the picture follows the focus.
  show(kFootTitle);
  auto foot = capture_drawn(*screens, listed->front());
  ASSERT_TRUE(foot.ok()) << foot.error();
  EXPECT_FALSE(is_blank_image(*foot));
  show(kXtermTitle);
  auto xterm = capture_drawn(*screens, listed->front());
  ASSERT_TRUE(xterm.ok()) << xterm.error();
  EXPECT_FALSE(is_blank_image(*xterm));
  EXPECT_LT(mean_level(*foot), 100.0);
  EXPECT_GT(mean_level(*xterm), 150.0);

  // The privacy rules read the names the Wayland source gives.
  sway_->command("workspace 3");
  sway_->exec("foot -T Banking-notes.env cat");
  ASSERT_TRUE(sway_->wait_focused("Banking-notes.env"));
  auto window = make_wlr_toplevel_window_source()->active_window();
  ASSERT_TRUE(window.ok()) << window.error();
  EXPECT_EQ(window->app_name, "foot");
  EXPECT_EQ(classify_window(window->app_name, window->window_title).kind,
            WindowVerdict::Kind::kPrivate);
  console::Capture quiet;
  ScreenshotCapture capture;
  auto shot = capture.capture_screenshot(window->window_title, window->app_name, *screens,
                                         *real_clock());
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "Skipped: Sensitive content");
  sway_->command("kill");
}

// Focus seconds of each window within 5 s of its time in front, and a stretch without input
// stored as idle once the threshold has passed.
TEST_F(SwaySession, TrackingStoresFocusAndIdleForNativeAndXWindows) {
  testing::TempDir dir;
  auto opened = Database::open(dir / "zarno.db");
  ASSERT_TRUE(opened.ok()) << opened.error();
  TrackingShared shared;
  shared.db = make_shared_guarded<Database>(std::move(*opened));
  shared.is_tracking = make_shared_guarded<bool>(true);
  shared.last_heartbeat = make_shared_guarded<UtcTime>(real_clock()->now_utc());
  shared.generation = std::make_shared<TaskGeneration>();
  const uint64_t generation = shared.generation->bump();
  ASSERT_TRUE(shared.db->with([](Database& db) {
    return db.set_setting("idle_threshold_seconds", "5");
  }).ok());

  console::Capture quiet;
  show(kFootTitle);
  std::thread loop([&] {
    run_tracking_loop(shared, generation,
                      make_session_tracker(make_wlr_toplevel_window_source(),
                                           make_wayland_idle_source(true), std::nullopt, nullptr),
                      real_clock());
  });
  const auto type_for = [](std::chrono::seconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      sway_->exec("wtype x");
      std::this_thread::sleep_for(700ms);
    }
  };
  type_for(12s);
  show(kXtermTitle);
  type_for(12s);
  std::this_thread::sleep_for(16s);  // no input: idle after 5 s
  shared.is_tracking->set(false);
  loop.join();

  auto rows = shared.db->with([](Database& db) { return db.get_recent_activities(-1); });
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::vector<Activity> stored = *rows;
  std::sort(stored.begin(), stored.end(),
            [](const Activity& a, const Activity& b) { return a.id < b.id; });
  std::string seen;
  for (const Activity& a : stored) {
    seen += a.app_name + " " + a.window_title.value_or("") + " " +
            std::to_string(a.focus_duration_seconds.value_or(-1)) + "s active=" + std::to_string(a.is_active) +
            "\n";
  }
  ASSERT_GE(stored.size(), 3u) << seen;
  EXPECT_EQ(stored[0].app_name, "foot") << seen;
  EXPECT_NEAR(stored[0].focus_duration_seconds.value_or(-1), 12, 5) << seen;
  EXPECT_TRUE(stored[0].is_active) << seen;
  EXPECT_EQ(stored[1].app_name, "xterm") << seen;
  EXPECT_TRUE(stored[1].is_active) << seen;
  // Typing for 12 s, then active until the 5 s threshold passed.
  EXPECT_NEAR(stored[1].focus_duration_seconds.value_or(-1), 17, 5) << seen;
  const Activity& idle = stored.back();
  EXPECT_EQ(idle.app_name, "xterm") << seen;
  EXPECT_FALSE(idle.is_active) << seen;
  EXPECT_EQ(idle.duration_seconds, 0) << seen;
}

// A Wayland-only session (no X display): the same sources, tracking works.
TEST(SwayWithoutXwayland, TracksThroughTheWaylandSources) {
  HeadlessSway sway(HeadlessSway::Options{.xwayland = false, .config = {}});
  ASSERT_TRUE(sway.ready()) << sway.log();
  ScopedEnvironment env(sway.environment());
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
  sway.exec(std::string("foot -T ") + kFootTitle + " cat");
  ASSERT_TRUE(sway.wait_focused(kFootTitle));

  SessionProbe probe = probe_of(sway);
  const SessionSources sources = choose_session_sources(probe, no_folders());
  ASSERT_TRUE(sources.window && sources.idle && sources.capture);
  EXPECT_EQ(sources.window->name, "wlr-foreign-toplevel");
  auto window = sources.window->make()->active_window();
  ASSERT_TRUE(window.ok()) << window.error();
  EXPECT_EQ(window->app_name, "foot");
  EXPECT_EQ(window->window_title, kFootTitle);
  auto screens = sources.capture->make();
  auto listed = screens->list_screens();
  ASSERT_TRUE(listed.ok() && !listed->empty());
  auto frame = capture_drawn(*screens, listed->front());
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_FALSE(is_blank_image(*frame));
}

}  // namespace
}  // namespace zarno
