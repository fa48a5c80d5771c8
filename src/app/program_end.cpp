#include "app/program_end.h"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "db/database.h"
#include "platform/linux/x11_connection.h"
#include "shell/end_signals.h"
#include "state/app_state.h"
#include "tracker/tracking_loop.h"
#include "util/console.h"

namespace zarno {

struct ProgramEndSave {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

namespace {

using Save = ProgramEndSave;

std::mutex end_mutex;
std::function<void()> quit_loop;  // empty before arming and once the end has begun

void save_and_close(AppState& state) {
  stop_tracking(tracking_members(state));
  if (state.desktop) state.desktop->end();
  // What a full disk kept in memory has one more chance at the stop's store; what is left goes
  // with the process, said rather than lost without a word.
  if (const auto health = state.store_backlog->health(); health.waiting_activities > 0) {
    console::err(fmt::format("❌ {} activities could not be stored before the end: {}",
                             health.waiting_activities, health.error.value_or("unknown error")));
  }
  state.screenshot_loop_running->set(false);
  state.ai_processing_enabled->set(false);
  state.generations.screenshots->bump();
  state.generations.ai->bump();
  state.generations.sync->bump();
  state.db->with([](Database& db) { db.close(); });
  state.session_events->release_delay_lock();
}

}  // namespace

void arm_program_end(std::shared_ptr<AppState> state, std::function<void()> quit,
                     std::function<void(int)> exit_now) {
  {
    std::lock_guard lock(end_mutex);
    quit_loop = std::move(quit);
  }
  shell::watch_end_signals(request_program_end);
  on_foreign_display_lost([state = std::move(state), exit_now = std::move(exit_now)] {
    finish_program(state);
    if (exit_now) exit_now(0);
    std::fflush(nullptr);
    std::_Exit(0);
  });
}

void request_program_end() {
  std::function<void()> quit;
  {
    std::lock_guard lock(end_mutex);
    quit = quit_loop;
  }
  if (quit) quit();
}

bool finish_program(const std::shared_ptr<AppState>& state, std::chrono::milliseconds limit) {
  std::shared_ptr<Save> job;
  bool first = false;
  {
    std::lock_guard lock(end_mutex);
    quit_loop = nullptr;
    if (!state->end_save) {
      state->end_save = std::make_shared<Save>();
      first = true;
    }
    job = state->end_save;
  }
  if (first) {
    // On a thread of its own, so a database held by a stuck task cannot hold the end up.
    auto body = [state, job] {
      save_and_close(*state);
      std::lock_guard lock(job->mutex);
      job->done = true;
      job->cv.notify_all();
    };
    try {
      std::thread(body).detach();
    } catch (const std::system_error&) {
      body();
    }
  }
  std::unique_lock lock(job->mutex);
  if (job->cv.wait_for(lock, limit, [&] { return job->done; })) return true;
  lock.unlock();
  // The desktop must not keep calling a program that is gone, even when the save is stuck.
  if (state->desktop) state->desktop->end();
  console::err(
      "⚠️ The database stayed busy: ending without waiting for the activity in progress to be "
      "saved");
  return false;
}

}  // namespace zarno
