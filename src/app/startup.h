// The program's start-up: .env, configuration, data folder and database, tracker, power-event
// monitor, hosted-backend client, settings rows, capture state, AppState, the shell's facilities,
// the application context and finally the window event loop.
#pragma once

namespace zarno {

// Runs the program on the calling (main) thread and returns its exit code: 101 after a failure
// that stops start-up (its fixed text, ": " and the cause written to standard error first), 0 when
// the application has ended in order (its window closed, the tray's quit item, SIGTERM, SIGINT,
// SIGHUP or logind's shutdown) and the activity in progress is stored. Call once.
int run_startup();

}  // namespace zarno
