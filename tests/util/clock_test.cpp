#include "util/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/fake_clock.h"

namespace zarno {
namespace {

using namespace std::chrono;

TEST(FakeClock, AutoAdvanceMovesBothClocksBySleeps) {
  FakeClock clock;
  const auto u0 = clock.now_utc();
  const auto m0 = clock.now_mono();
  for (int i = 0; i < 17280; ++i) clock.sleep_for(seconds(5));  // a day of 5 s passes
  EXPECT_EQ(clock.now_utc() - u0, hours(24));
  EXPECT_EQ(clock.now_mono() - m0, hours(24));
  clock.set_utc(u0 - hours(1));  // the wall clock is set back; monotonic time is not
  EXPECT_EQ(clock.now_mono() - m0, hours(24));
}

TEST(FakeClock, ManualModeBlocksSleepersUntilAdvanced) {
  FakeClock clock;
  clock.set_auto_advance(false);
  bool woke = false;
  std::thread sleeper([&] {
    clock.sleep_for(seconds(10));
    woke = true;
  });
  while (clock.sleepers() == 0) std::this_thread::yield();
  clock.advance(seconds(9));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(clock.sleepers(), 1);
  clock.advance(seconds(1));
  sleeper.join();
  EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace zarno
