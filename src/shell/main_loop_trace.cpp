#include "shell/main_loop_trace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/console.h"

namespace zarno::shell {
namespace {

struct Work {
  const char* what = nullptr;
  long long us = 0;
  int times = 0;
};

// A thread's time on a core and waiting in a run queue for one, in microseconds.
struct ThreadTimes {
  long long on_core_us = 0, waiting_us = 0;
};

// The trace's state; touched on the main thread only.
struct Trace {
  bool on = false;
  long long limit_us = 0;
  GPollFunc poll = nullptr;
  long long turn_start_us = 0;
  int schedstat = -1;  // the main thread's scheduler counters
  ThreadTimes turn_start;
  std::array<Work, 8> work{};
  size_t used = 0;
  int depth = 0;          // scopes open now
  long long ours_us = 0;  // the outermost scopes' time in this turn
};

Trace trace;

// The main thread's time on a core and waiting in a run queue for one so far, in microseconds,
// from the scheduler's counters (kept open: one read a turn).
ThreadTimes thread_times() {
  ThreadTimes t;
  char text[96];
  const ssize_t n = trace.schedstat < 0 ? -1 : pread(trace.schedstat, text, sizeof text - 1, 0);
  if (n <= 0) return t;
  text[n] = '\0';
  unsigned long long on_core = 0, waiting = 0;
  if (std::sscanf(text, "%llu %llu", &on_core, &waiting) == 2) {
    t.on_core_us = static_cast<long long>(on_core / 1000);
    t.waiting_us = static_cast<long long>(waiting / 1000);
  }
  return t;
}

// One line per long turn: its wall time, when it ended (the monotonic clock, in seconds, so a
// benchmark can tell which of its phases it fell in), the main thread's time in it on a core and
// waiting for one (the rest it was blocked: a lock, a file, another process), and the program's
// own work in it.
void write_turn(long long end_us) {
  const long long turn_us = end_us - trace.turn_start_us;
  const ThreadTimes now = thread_times();
  std::string line = fmt::format(
      "main loop: a turn of {:.1f} ms at {:.3f} s, {:.1f} ms of it on a core, {:.1f} ms waiting "
      "for one",
      turn_us / 1000.0, end_us / 1e6, (now.on_core_us - trace.turn_start.on_core_us) / 1000.0,
      (now.waiting_us - trace.turn_start.waiting_us) / 1000.0);
  for (size_t i = 0; i < trace.used; ++i) {
    const Work& w = trace.work[i];
    line += fmt::format("{} {} {:.1f} ms x{}", i == 0 ? ":" : ",", w.what, w.us / 1000.0, w.times);
  }
  line += fmt::format("; GTK and WebKit {:.1f} ms", (turn_us - trace.ours_us) / 1000.0);
  console::out(line);
}

gint traced_poll(GPollFD* fds, guint count, gint timeout) {
  const long long now = g_get_monotonic_time();
  if (trace.turn_start_us != 0 && now - trace.turn_start_us > trace.limit_us) write_turn(now);
  const gint ready = trace.poll(fds, count, timeout);
  trace.turn_start_us = g_get_monotonic_time();
  // A wait that asked to end by a time and ended later than that: the thread was not run.
  const long long late_us = trace.turn_start_us - now - timeout * 1000LL;
  if (timeout >= 0 && late_us > trace.limit_us)
    console::out(fmt::format("main loop: woke {:.1f} ms late at {:.3f} s from a wait of {} ms",
                             late_us / 1000.0, trace.turn_start_us / 1e6, timeout));
  trace.turn_start = thread_times();
  trace.used = 0;
  trace.ours_us = 0;
  return ready;
}

}  // namespace

void install_main_loop_trace() {
  const char* limit = std::getenv("ZARNO_MAIN_LOOP_TRACE_MS");
  if (limit == nullptr || trace.on) return;
  const double ms = std::atof(limit);
  if (ms <= 0) return;
  trace.limit_us = static_cast<long long>(ms * 1000);
  GMainContext* context = g_main_context_default();
  trace.poll = g_main_context_get_poll_func(context);
  trace.schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  trace.on = true;
  g_main_context_set_poll_func(context, traced_poll);
}

MainLoopWork::MainLoopWork(const char* what) : what_(what) {
  if (!trace.on) return;
  start_us_ = g_get_monotonic_time();
  ++trace.depth;
}

MainLoopWork::~MainLoopWork() {
  if (!trace.on) return;
  const long long us = g_get_monotonic_time() - start_us_;
  if (--trace.depth == 0) trace.ours_us += us;  // a scope within another is counted once
  size_t i = 0;
  while (i < trace.used && trace.work[i].what != what_) ++i;
  if (i == trace.work.size()) return;  // more kinds than kept in one turn: the rest go uncounted
  if (i == trace.used) trace.work[trace.used++] = Work{what_, 0, 0};
  trace.work[i].us += us;
  ++trace.work[i].times;
}

}  // namespace zarno::shell
