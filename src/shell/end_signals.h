// The signals that end the program (SIGTERM, SIGINT, SIGHUP), served by the window event loop.
#pragma once

#include <functional>

namespace zarno::shell {

// Calls `on_signal` on the main thread, from the default main loop (never inside a signal
// handler), each time SIGTERM, SIGINT or SIGHUP arrives; the watch lasts as long as the process.
// Main thread.
void watch_end_signals(std::function<void()> on_signal);

}  // namespace zarno::shell
