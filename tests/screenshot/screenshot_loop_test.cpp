#include "screenshot/screenshot_loop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "db/database.h"
#include "fixtures/console_lines.h"
#include "fixtures/temp_database.h"
#include "fixtures/temp_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_desktop.h"
#include "testing/fake_screen_source.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::SqliteProbe;
using testing::TempDir;

// An auto-advancing fake clock that calls a hook after every sleep (on the loop's thread).
class HookedClock final : public Clock {
 public:
  UtcTime now_utc() override { return fake.now_utc(); }
  MonoTime now_mono() override { return fake.now_mono(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    fake.sleep_for(d);
    ++sleeps;
    if (after_sleep) after_sleep();
  }

  FakeClock fake;
  int sleeps = 0;
  std::function<void()> after_sleep;
};

using testing::count_lines;

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class ScreenshotLoopTest : public ::testing::Test {
 protected:
  ScreenshotLoopTest()
      : clock(std::make_shared<HookedClock>()),
        db(make_shared_guarded<Database>(Database::open(dir / "zarno.db", clock).value())),
        capture(make_shared_guarded<ScreenshotCapture>()),
        running(make_shared_guarded<bool>(true)),
        generation(std::make_shared<TaskGeneration>()),
        desktop(FakeDesktop::create()) {
    capture->lock()->enabled = true;
    desktop->set_window("gedit", "notes.txt - gedit");
    screens_owned = std::make_unique<FakeScreenSource>();
    screens_owned->set_frame(marked_frame(64, 48, 40, 90, 200));
  }

  ScreenshotTask make_task() {
    return ScreenshotTask{
        db, capture, running, generation, desktop->make_tracker(), std::move(screens_owned), clock};
  }

  // Runs the loop on this thread until `duration` of fake time has passed.
  void run_for(std::chrono::seconds duration) {
    const MonoTime end = clock->now_mono() + duration;
    clock->after_sleep = [this, end] {
      if (clock->now_mono() >= end) running->set(false);
    };
    run_screenshot_loop(make_task(), generation->bump());
  }

  std::vector<std::vector<std::string>> rows() {
    SqliteProbe probe(dir / "zarno.db");
    return probe.rows(
        "SELECT timestamp, window_title, app_name, is_duplicate, file_size_bytes, image_hash "
        "FROM screenshots ORDER BY id");
  }

  TempDir dir;
  std::shared_ptr<HookedClock> clock;
  SharedGuarded<Database> db;
  SharedGuarded<ScreenshotCapture> capture;
  SharedGuarded<bool> running;
  SharedGeneration generation;
  std::shared_ptr<FakeDesktop> desktop;
  // The next task's screen source (each task owns and destroys its own).
  std::unique_ptr<FakeScreenSource> screens_owned;
  console::Capture console;
};

TEST_F(ScreenshotLoopTest, CapturesAtOnceThenAtMostOncePerMinute) {
  capture->lock()->interval_seconds = 10;  // the loop writes 60 over it
  const UtcTime start = clock->now_utc();
  run_for(175s);

  const auto stored = rows();
  ASSERT_EQ(stored.size(), 3u);  // at 0 s, 60 s and 120 s
  EXPECT_EQ(stored[0][0], to_rfc3339(start));
  EXPECT_EQ(stored[1][0], to_rfc3339(start + 60s));
  EXPECT_EQ(stored[0][1], "notes.txt - gedit");
  EXPECT_EQ(stored[0][2], "gedit");
  // The same screen again: stored, marked a duplicate.
  EXPECT_EQ(stored[0][3], "0");
  EXPECT_EQ(stored[1][3], "1");
  EXPECT_EQ(stored[2][3], "1");
  EXPECT_EQ(capture->lock()->interval_seconds, 60u);

  const auto out = console.out_lines();
  EXPECT_EQ(out.front(), "📸 Screenshot loop started (independent of tracking)");
  EXPECT_EQ(out.back(), "📸 Screenshot loop stopped");
  EXPECT_EQ(count_lines(out, "📸 Screenshot capture triggered (user is active)!"), 3u);
  EXPECT_EQ(count_lines(out, "📸 Focused app: gedit - notes.txt - gedit"), 3u);
  EXPECT_EQ(count_lines(out, "✅ Screenshot saved to database (0KB)"), 1u);  // duplicates print none
  EXPECT_EQ(count_prefix(out, "🔄 Found similar screenshot"), 2u);
  EXPECT_TRUE(console.err_lines().empty());
  EXPECT_EQ(clock->sleeps, 35);  // one 5 s sleep after each pass
}

TEST_F(ScreenshotLoopTest, DisabledCaptureOnlyKeepsPassing) {
  capture->lock()->enabled = false;
  run_for(60s);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(console.out_lines().size(), 2u);  // started, stopped
  EXPECT_EQ(clock->sleeps, 12);
  EXPECT_EQ(desktop->window_queries(), 0);
}

TEST_F(ScreenshotLoopTest, IdleUserIsSkippedOnceAMinute) {
  desktop->set_idle(400s);
  run_for(175s);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(
      count_lines(console.out_lines(), "⏸️  User is idle (threshold: 300s), skipping screenshot"),
      3u);
  EXPECT_EQ(desktop->window_queries(), 0);
}

TEST_F(ScreenshotLoopTest, IdleThresholdComesFromTheSettings) {
  struct Case {
    std::optional<std::string> stored;
    uint64_t used;
    bool warning;
  };
  const Case cases[] = {
      {std::nullopt, 300, false},
      {"120", 120, false},
      {"+90", 90, false},
      {"60", 60, false},
      {"30", 300, true},
      {"0", 300, true},
      {"abc", 300, false},
      {"", 300, false},
      {" 120", 300, false},
      {"-5", 300, false},
      {"18446744073709551616", 300, false},
  };
  desktop->set_idle(10000s);  // idle at every threshold, so the line shows the one used
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    if (c.stored) {
      ASSERT_TRUE(db->lock()->set_setting("idle_threshold_seconds", *c.stored).ok());
    }
    capture->lock()->last_capture.reset();
    console.clear();
    running->set(true);
    screens_owned = std::make_unique<FakeScreenSource>();
    run_for(5s);
    EXPECT_EQ(
        count_lines(console.out_lines(),
              fmt::format("⏸️  User is idle (threshold: {}s), skipping screenshot", c.used)),
        1u);
    const auto err = console.err_lines();
    if (c.warning) {
      ASSERT_EQ(err.size(), 1u);
      EXPECT_EQ(err[0],
                fmt::format("⚠️ Invalid idle threshold {}s in screenshot loop, using 300s",
                            *c.stored));
    } else {
      EXPECT_TRUE(err.empty());
    }
  }
}

TEST_F(ScreenshotLoopTest, ActivityBelowTheThresholdCaptures) {
  ASSERT_TRUE(db->lock()->set_setting("idle_threshold_seconds", "600").ok());
  desktop->set_idle(400s);
  run_for(5s);
  EXPECT_EQ(rows().size(), 1u);

  desktop->set_idle_error(true);  // a failed idle test counts as idle
  capture->lock()->last_capture.reset();
  console.clear();
  running->set(true);
  screens_owned = std::make_unique<FakeScreenSource>();
  run_for(5s);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(
      count_lines(console.out_lines(), "⏸️  User is idle (threshold: 600s), skipping screenshot"),
      1u);
}

TEST_F(ScreenshotLoopTest, WindowRulesSkipOnceAMinuteWithoutCapturing) {
  struct Case {
    const char* app;
    const char* title;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"zarno",
       "Zarno",
       {"🚫 Zarno app is focused, skipping screenshot (don't capture our own UI)"}},
      {"xscreensaver", "Lock Screen", {"🔒 Lock screen/screensaver detected, skipping screenshot"}},
      {"firefox",
       "Chase Bank - Accounts",
       {"🔐 Sensitive content detected: banking/financial - App: 'firefox', Window: 'Chase Bank "
        "- Accounts'",
        "   Skipping screenshot for privacy"}},
      {"Signal",
       "Note to Self",
       {"🔐 Sensitive content detected: private messaging - App: 'Signal', Window: 'Note to "
        "Self'",
        "   Skipping screenshot for privacy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    desktop->set_window(c.app, c.title);
    capture->lock()->last_capture.reset();
    console.clear();
    running->set(true);
    screens_owned = std::make_unique<FakeScreenSource>();
    const int sleeps_before = clock->sleeps;
    run_for(175s);
    const auto out = console.out_lines();
    for (const std::string& line : c.lines) EXPECT_EQ(count_lines(out, line), 3u) << line;
    EXPECT_EQ(count_lines(out, "📸 Capturing full screen screenshot..."), 0u);
    EXPECT_EQ(count_lines(out, "📸 Screenshot capture triggered (user is active)!"), 3u);
    // A skip starts the next pass at once, which ends at the gate and sleeps: still 5 s passes.
    EXPECT_EQ(clock->sleeps - sleeps_before, 35);
  }
  EXPECT_TRUE(rows().empty());
}

// Every window visible on the captured screen is held to the privacy rules, not only the one in
// front; with none of them private, the capture is stored under the window in front.
TEST_F(ScreenshotLoopTest, APrivateWindowVisibleBesideTheOneInFrontSkipsTheCapture) {
  const ScreenInfo right{"RIGHT", 64, 0, 64, 48};
  desktop->set_screen_view(right, {ActiveWindow{"xterm", "shell", 9u},
                                   ActiveWindow{"firefox", "Chase Bank - Accounts", 9u}});
  run_for(65s);
  EXPECT_TRUE(rows().empty());
  auto out = console.out_lines();
  EXPECT_EQ(count_lines(out,
                        "🔐 Sensitive content detected: banking/financial - App: 'firefox', "
                        "Window: 'Chase Bank - Accounts'"),
            2u);  // at 0 s and 60 s
  EXPECT_EQ(count_lines(out, "   Skipping screenshot for privacy"), 2u);
  EXPECT_EQ(count_lines(out, "📸 Capturing full screen screenshot..."), 0u);

  desktop->set_screen_view(right, {ActiveWindow{"xterm", "shell", 9u}});
  capture->lock()->last_capture.reset();
  running->set(true);
  screens_owned = std::make_unique<FakeScreenSource>();
  run_for(5s);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][1], "notes.txt - gedit");
  EXPECT_EQ(stored[0][2], "gedit");
}

TEST_F(ScreenshotLoopTest, EnvFileIsRefusedByTheCaptureEveryFiveSeconds) {
  desktop->set_window("xterm", "vim .env");
  run_for(20s);  // passes at 0, 5, 10 and 15 s
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(count_lines(console.out_lines(), "⚠️ Skipping screenshot: .env file detected"), 4u);
  const auto err = console.err_lines();
  EXPECT_EQ(count_lines(err, "❌ Screenshot capture failed: Skipped: Sensitive content"), 4u);
  // The failure alone: no advice about another system's settings.
  EXPECT_EQ(err.size(), 4u);
  EXPECT_FALSE(capture->lock()->last_capture.has_value());
}

TEST_F(ScreenshotLoopTest, FailedWindowQueryAndCaptureRetryInFiveSeconds) {
  desktop->set_answer(Error{"No foreground window"});
  run_for(10s);
  EXPECT_EQ(count_lines(console.err_lines(), "❌ Failed to get active window for screenshot"), 2u);
  EXPECT_FALSE(capture->lock()->last_capture.has_value());

  desktop->set_answer(FakeThrow{"window vanished"});  // an exception is a failed query too
  console.clear();
  running->set(true);
  screens_owned = std::make_unique<FakeScreenSource>();
  run_for(5s);
  EXPECT_EQ(count_lines(console.err_lines(), "❌ Failed to get active window for screenshot"), 1u);

  desktop->set_window("gedit", "notes");
  console.clear();
  running->set(true);
  screens_owned = std::make_unique<FakeScreenSource>();
  screens_owned->fail_capture("BadDrawable");
  run_for(5s);
  const auto err = console.err_lines();
  EXPECT_EQ(count_lines(err, "❌ Screenshot capture failed: Failed to capture screen: BadDrawable"),
            1u);
  EXPECT_EQ(err.size(), 1u);
  EXPECT_TRUE(rows().empty());
}

// A desktop that refuses the capture: said with its reason, kept as the capture state's refusal,
// asked again at the next interval (not at every pass), and picked up once it grants.
TEST_F(ScreenshotLoopTest, ARefusedCaptureIsKeptAndAskedAgainAtTheInterval) {
  const std::string refused = std::string(kScreenCaptureRefused) +
                              "KWin: The process is not authorized to take a screenshot";
  screens_owned->fail_capture(refused);
  run_for(65s);  // passes at 0 s and 60 s capture; the ones between wait for the interval
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(capture->lock()->refusal, refused);
  EXPECT_EQ(
      console.err_lines(),
      (std::vector<std::string>{"❌ Screenshot capture failed: " + refused,
                                "⚠️  No screenshots are taken until the desktop grants them",
                                "❌ Screenshot capture failed: " + refused}));

  console.clear();
  running->set(true);
  screens_owned = std::make_unique<FakeScreenSource>();
  capture->lock()->last_capture.reset();
  run_for(5s);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_FALSE(capture->lock()->refusal.has_value());
  EXPECT_EQ(count_lines(console.out_lines(), "📸 The desktop grants screenshots again"), 1u);
}

// A blank frame (a desktop that lets no program see the screen) is a failed capture: nothing
// stored (so nothing analysed or sent), one line, the next try at the next interval. With no
// window in front, or one that cannot be named, nothing is captured either: the privacy rules
// need its name.
TEST_F(ScreenshotLoopTest, BlankFramesAndUnnamedWindowsStoreNothing) {
  screens_owned->set_frame(solid_frame(64, 48, 0, 0, 0));
  run_for(65s);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(count_lines(console.err_lines(),
                  std::string("❌ Screenshot capture failed: ") + kBlankCapture + "; nothing stored"),
            2u);  // at 0 s and 60 s
  EXPECT_EQ(console.err_lines().size(), 2u);

  desktop->set_answer(ActiveWindow{});
  capture->lock()->last_capture.reset();
  console.clear();
  running->set(true);
  screens_owned = std::make_unique<FakeScreenSource>();
  run_for(5s);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(count_lines(console.out_lines(),
                        "🚫 No window in front that can be named, skipping "
                        "screenshot (privacy rules need its name)"),
            1u);
}

TEST_F(ScreenshotLoopTest, FailedInsertIsReportedAndTheLoopGoesOn) {
  {
    SqliteProbe probe(dir / "zarno.db");
    probe.exec("DROP TABLE screenshots");
  }
  run_for(65s);
  const auto err = console.err_lines();
  EXPECT_EQ(count_prefix(err, "❌ Failed to save screenshot: "), 2u);
  EXPECT_NE(err.at(0).find("screenshots"), std::string::npos) << err[0];
  // The capture itself succeeded, so the next one waited a minute.
  EXPECT_EQ(count_lines(console.out_lines(), "📸 Screenshot capture triggered (user is active)!"), 2u);
}

TEST_F(ScreenshotLoopTest, ClearingTheFlagDuringACaptureFinishesThePass) {
  desktop->set_script([this] {
    running->set(false);
    return fake_window("gedit", "notes");
  });
  clock->after_sleep = nullptr;
  run_screenshot_loop(make_task(), generation->bump());
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(clock->sleeps, 1);
  EXPECT_EQ(console.out_lines().back(), "📸 Screenshot loop stopped");
}

// A screen source whose grab checks that another thread can take the capture state meanwhile.
class ProbingScreenSource final : public ScreenSource {
 public:
  // `free_during_grab` outlives the source (the task owns and destroys the source).
  ProbingScreenSource(SharedGuarded<ScreenshotCapture> capture, std::atomic<bool>& free_during_grab)
      : capture_(std::move(capture)), free_during_grab_(free_during_grab) {}
  Result<std::vector<ScreenInfo>> list_screens() override { return inner_.list_screens(); }
  Result<RgbaImage> capture(const ScreenInfo& screen) override {
    auto other = std::async(std::launch::async, [this] { capture_->lock()->enabled = false; });
    free_during_grab_ = other.wait_for(5s) == std::future_status::ready;
    return inner_.capture(screen);
  }

 private:
  SharedGuarded<ScreenshotCapture> capture_;
  std::atomic<bool>& free_during_grab_;
  FakeScreenSource inner_;
};

TEST_F(ScreenshotLoopTest, TheCaptureStateIsFreeWhileTheScreenIsGrabbed) {
  std::atomic<bool> free_during_grab = false;
  auto probing = std::make_unique<ProbingScreenSource>(capture, free_during_grab);
  clock->after_sleep = [this] { running->set(false); };
  run_screenshot_loop(ScreenshotTask{db, capture, running, generation, desktop->make_tracker(),
                                     std::move(probing), clock},
                      generation->bump());
  EXPECT_TRUE(free_during_grab);
  // The capture under way is stored; the command's change stands.
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_FALSE(capture->lock()->enabled);
  EXPECT_TRUE(capture->lock()->last_capture.has_value());
}

TEST_F(ScreenshotLoopTest, StaleGenerationEndsBeforeAnyPass) {
  const uint64_t old = generation->bump();
  generation->bump();
  run_screenshot_loop(make_task(), old);
  EXPECT_EQ(console.out_lines(),
            (std::vector<std::string>{"📸 Screenshot loop started (independent of tracking)",
                                      "📸 Screenshot loop stopped"}));
  EXPECT_EQ(clock->sleeps, 0);
}

TEST(ScreenshotTaskStart, ANewTaskEndsTheOlderOne) {
  console::Capture console;
  TempDir dir;
  auto clock = std::make_shared<FakeClock>();
  clock->set_auto_advance(false);
  auto db = make_shared_guarded<Database>(Database::open(dir / "zarno.db", clock).value());
  auto capture = make_shared_guarded<ScreenshotCapture>();
  auto running = make_shared_guarded<bool>(true);
  auto generation = std::make_shared<TaskGeneration>();
  auto desktop = FakeDesktop::create();
  auto task = [&] {
    return ScreenshotTask{db,
                          capture,
                          running,
                          generation,
                          desktop->make_tracker(),
                          std::make_unique<FakeScreenSource>(),
                          clock};
  };
  auto wait_for = [&](auto done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  };
  auto stopped = [&] { return count_lines(console.out_lines(), "📸 Screenshot loop stopped"); };

  const uint64_t first = start_screenshot_task(task());
  ASSERT_TRUE(wait_for([&] { return clock->sleepers() == 1; }));
  const uint64_t second = start_screenshot_task(task());
  EXPECT_EQ(second, first + 1);
  // The newer task's start wakes the older one from its sleep: it ends without waiting a pass.
  ASSERT_TRUE(wait_for([&] { return stopped() == 1u && clock->sleepers() == 1; }));
  running->set(false);
  clock->advance(5s);
  ASSERT_TRUE(wait_for([&] { return stopped() == 2u; }));
  ASSERT_TRUE(wait_for([&] { return desktop->trackers_alive() == 0; }));
}

}  // namespace
}  // namespace zarno
