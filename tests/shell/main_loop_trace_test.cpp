#include "shell/main_loop_trace.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fixtures/temp_dir.h"
#include "util/console.h"

namespace zarno::shell {
namespace {

using namespace std::chrono_literals;

void busy_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// A long turn is written once, with the program's work in it by name, a scope within another
// counted once in what is left to GTK and WebKit; short turns write nothing.
TEST(MainLoopTrace, WritesEachLongTurnWithTheProgramsWorkInIt) {
  zarno::testing::ScopedEnv env("ZARNO_MAIN_LOOP_TRACE_MS", "20");
  install_main_loop_trace();
  console::Capture capture;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(
      [](gpointer) {
        MainLoopWork outer("outer work");
        {
          MainLoopWork inner("inner work");
          busy_for(15ms);
        }
        busy_for(15ms);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // The turns after it: a short one, then the end.
  g_timeout_add(
      30,
      [](gpointer data) {
        MainLoopWork work("short work");
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  // The last turn is written when the loop polls again.
  g_main_context_iteration(nullptr, FALSE);
  g_main_loop_unref(loop);

  const auto lines = capture.out_lines();
  ASSERT_EQ(lines.size(), 1u) << capture.out_text();
  const std::string& line = lines[0];
  EXPECT_TRUE(line.starts_with("main loop: a turn of ")) << line;
  EXPECT_NE(line.find(" ms of it on a core, "), std::string::npos) << line;
  EXPECT_NE(line.find(" ms waiting for one: "), std::string::npos) << line;
  const auto ms_after = [&](const std::string& what) {
    const size_t at = line.find(what);
    return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + what.size());
  };
  EXPECT_GE(ms_after("outer work "), 30) << line;
  EXPECT_GE(ms_after("inner work "), 15) << line;
  EXPECT_EQ(line.find("short work"), std::string::npos) << line;
  const double turn = std::atof(line.c_str() + std::string("main loop: a turn of ").size());
  const double rest = ms_after("GTK and WebKit ");
  EXPECT_GE(turn, 30);
  EXPECT_GE(rest, 0) << "the inner scope was counted twice: " << line;
  EXPECT_LT(rest, turn - 29) << line;
}

}  // namespace
}  // namespace zarno::shell
