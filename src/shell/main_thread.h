// Handing work to the GTK main thread (the default main context's loop).
#pragma once

#include <functional>

namespace zarno::shell {

// Runs `fn` on the main thread: at once when called there, else as soon as the loop is free.
// Callable from any thread.
void run_on_main(std::function<void()> fn);

// Runs `fn` on the main thread from the loop's next idle turn, never at once.
void run_on_main_later(std::function<void()> fn);

}  // namespace zarno::shell
