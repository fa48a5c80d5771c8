// The detached threads of the program's background tasks (tracking, watchdog, screenshots, AI,
// sync, client error reports), with a process-wide count of those still running so that a caller
// that ends the tasks can wait until they are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace zarno {

namespace background_thread_detail {
void enter();
void leave();
}  // namespace background_thread_detail

// Runs `body` (a callable, moved in) on a new detached thread; the thread counts as running until
// `body` has returned and everything it captured is destroyed. Throws std::system_error when no
// thread can be made, and then nothing counts.
template <typename F>
void start_background_thread(F&& body) {
  background_thread_detail::enter();
  try {
    std::thread([body = std::decay_t<F>(std::forward<F>(body))]() mutable {
      {
        auto run = std::move(body);
        run();
      }
      background_thread_detail::leave();
    }).detach();
  } catch (...) {
    background_thread_detail::leave();
    throw;
  }
}

// Starts the newest task of one kind: bumps the task's `generation` (a pointer to its kind's
// TaskGeneration), so that the one running ends at the top of its next pass, and runs
// `loop(std::move(task), new_generation)` on a background thread. Returns the new generation;
// throws as start_background_thread does.
template <typename Task, typename Loop>
uint64_t start_newest_task(Task task, Loop loop) {
  const uint64_t current = task.generation->bump();
  start_background_thread([task = std::move(task), current, loop]() mutable {
    loop(std::move(task), current);
  });
  return current;
}

// How many threads started by start_background_thread are still running.
int running_background_threads();

// Runs `body` on a new thread named `name` (its first 15 bytes) with a stack of `stack_bytes`,
// and waits until it has returned. 0, or the errno value when no such thread can be made (then
// `body` has not run).
int run_on_thread(std::string_view name, size_t stack_bytes, const std::function<void()>& body);

}  // namespace zarno
