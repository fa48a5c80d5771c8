// The program's one orderly end. The tray's quit item, closing the window, SIGTERM, SIGINT,
// SIGHUP and logind's PrepareForShutdown(true) all end the window event loop; start-up then runs
// finish_program, which stores the activity in progress, tells the background tasks to end and
// closes the database before the process exits with 0. When the window's display connection is
// lost, the same save runs at once and the process exits 0.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zarno {

struct AppState;

// How long finish_program waits for the database before the program ends anyway.
inline constexpr std::chrono::milliseconds kFinishLimit{4000};

// Installs the signal sources (SIGTERM, SIGINT, SIGHUP, served by the main loop, never inside a
// signal handler) and the display-loss handler, and makes `quit_loop` (callable from any thread)
// what request_program_end calls. On a lost display the save runs and then `exit_now` ends the
// process with 0 (the shell's exit, which removes its own files; a plain exit when empty). Main
// thread, after the toolkit opened its display.
void arm_program_end(std::shared_ptr<AppState> state, std::function<void()> quit_loop,
                     std::function<void(int)> exit_now = {});

// Asks for the orderly end from any thread; nothing happens before arm_program_end or after the
// end has begun.
void request_program_end();

// The orderly save: stops tracking (its open activity is stored), takes back what the desktop's
// sources put into the desktop (the program's KWin scripts), clears the flags of the screenshot
// and AI tasks and ends every task generation, closes the database and lets logind's
// shutdown go on. Waits at most `limit` for it; when the database stays busy longer, says so on
// standard error and returns false (the save may still finish while the process ends). Further
// calls for the same state wait for the first one's save. Thread-safe.
bool finish_program(const std::shared_ptr<AppState>& state,
                    std::chrono::milliseconds limit = kFinishLimit);

}  // namespace zarno
