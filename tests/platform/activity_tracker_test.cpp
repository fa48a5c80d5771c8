#include "platform/activity_tracker.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/fake_clock.h"
#include "testing/fake_desktop.h"

namespace zarno {
namespace {

using std::chrono::milliseconds;

TEST(ActivityTracker, IdleRulesShareOneMeasurement) {
  struct Case {
    int64_t idle_ms;
    uint64_t threshold;
    bool active_30s;
    bool active_threshold;
    uint64_t idle_seconds;
  };
  const Case cases[] = {
      {0, 300, true, true, 0},
      {29'900, 300, true, true, 29},
      {30'000, 300, false, true, 30},
      {299'900, 300, false, true, 299},  // whole seconds 299 < 300
      {300'000, 300, false, false, 300},
      {0, 0, true, false, 0},  // a threshold of 0 is never active
      {4'000'000'000'000, 300, false, false, 4'000'000'000},
  };
  auto desktop = FakeDesktop::create();
  auto tracker = desktop->make_tracker();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idle_ms);
    desktop->set_idle(milliseconds(c.idle_ms));
    EXPECT_EQ(*tracker->is_user_active(), c.active_30s);
    EXPECT_EQ(*tracker->is_user_active_with_threshold(c.threshold), c.active_threshold);
    EXPECT_EQ(*tracker->get_idle_seconds(), c.idle_seconds);
  }
  desktop->set_idle_error(true);
  EXPECT_EQ(tracker->is_user_active().error(), "Failed to get last input info");
  EXPECT_EQ(tracker->is_user_active_with_threshold(300).error(), "Failed to get last input info");
  EXPECT_EQ(tracker->get_idle_seconds().error(), "Failed to get last input info");
}

TEST(ActivityTracker, ForegroundAppDropsTheTitleAndKeepsErrors) {
  auto desktop = FakeDesktop::create();
  auto tracker = desktop->make_tracker();
  EXPECT_EQ(tracker->get_foreground_app().error(), "No foreground window");
  desktop->set_window("xterm", "bash");
  auto app = tracker->get_foreground_app();
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app->app_name, "xterm");
  EXPECT_EQ(app->process_id, 4242u);
  desktop->set_answer(ActiveWindow{"a", "b", std::nullopt});
  EXPECT_EQ(tracker->get_foreground_app()->process_id, 0u);
  EXPECT_EQ(tracker->platform_name(), "Linux");
}

TEST(FakeDesktop, QueueThenStandingAnswerThenScript) {
  auto desktop = FakeDesktop::create();
  auto tracker = desktop->make_tracker();
  desktop->set_window("code", "main.cpp");
  desktop->queue({Error{"boom"}, FakeThrow{"thrown"}});
  EXPECT_EQ(tracker->get_active_window().error(), "boom");
  EXPECT_THROW((void)tracker->get_active_window(), std::runtime_error);
  EXPECT_EQ(tracker->get_active_window()->app_name, "code");
  desktop->set_script([] { return fake_window("scripted", ""); });
  EXPECT_EQ(tracker->get_active_window()->app_name, "scripted");
  EXPECT_EQ(desktop->window_queries(), 4);
  EXPECT_EQ(desktop->trackers_alive(), 1);
  tracker.reset();
  EXPECT_EQ(desktop->trackers_alive(), 0);
}

TEST(FakeDesktop, IdleFollowsTheClockAfterInput) {
  auto clock = std::make_shared<FakeClock>();
  auto desktop = FakeDesktop::create(clock);
  auto tracker = desktop->make_tracker();
  desktop->input_now();
  clock->advance(std::chrono::seconds(42));
  EXPECT_EQ(*tracker->get_idle_seconds(), 42u);
  desktop->input_now();
  EXPECT_EQ(*tracker->get_idle_seconds(), 0u);
}

}  // namespace
}  // namespace zarno
