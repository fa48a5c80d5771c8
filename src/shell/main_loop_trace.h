// A trace of the GTK main loop's long turns, for finding what keeps the loop from its events.
// With ZARNO_MAIN_LOOP_TRACE_MS=N in the environment, every turn of the default main context (from
// the return of its poll to its next poll: the sources checked and dispatched in between) that
// takes longer than N ms is written as one console line: when it ended, how much of it the main
// thread ran on a core and how much it waited in a run queue for one (the rest it was blocked),
// and the program's own work that ran in it (each MainLoopWork scope, by name: its time and how
// often it ran; a scope within another counts in both, once in the sum); what the turn spent
// outside those scopes was GTK's and WebKit's. A wait for events that ended more than N ms after
// the time it asked to end by is written too ("woke ... late"): the loop was idle, but its thread
// did not get a core. Off, it costs one branch per scope; on, two clock reads and a read of the
// scheduler's counters per turn.
#pragma once

namespace zarno::shell {

// Installs the trace on the default main context when the environment asks for it. Call once,
// on the main thread, before the loop runs.
void install_main_loop_trace();

// Counts the time until its end as the program's work named `what` (a string literal) in the
// current turn of the main loop. Main thread only.
class MainLoopWork {
 public:
  explicit MainLoopWork(const char* what);
  ~MainLoopWork();
  MainLoopWork(const MainLoopWork&) = delete;
  MainLoopWork& operator=(const MainLoopWork&) = delete;

 private:
  const char* what_;
  long long start_us_ = 0;
};

}  // namespace zarno::shell
