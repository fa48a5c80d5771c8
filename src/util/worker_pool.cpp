#include "util/worker_pool.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zarno {

struct WorkerPool::State {
  std::string name;
  std::chrono::milliseconds idle_limit;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_ended;
  std::deque<std::function<void()>> queue;
  size_t idle = 0;
  size_t threads = 0;
  bool stopping = false;
};

void WorkerPool::worker_main(const std::shared_ptr<State>& state) {
  pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      auto job = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
      }
      job = nullptr;  // the job's captures are released outside the lock
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    bool woken = state->work_ready.wait_for(
        lock, state->idle_limit, [&] { return !state->queue.empty() || state->stopping; });
    --state->idle;
    if (!woken) break;
  }
  --state->threads;
  state->all_ended.notify_all();
}

WorkerPool::WorkerPool(std::string thread_name, std::chrono::milliseconds idle_limit)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(thread_name);
  state_->idle_limit = idle_limit;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->work_ready.notify_all();
  state_->all_ended.wait(lock, [&] { return state_->threads == 0; });
}

bool WorkerPool::post(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // Every queued job needs a worker of its own, so none waits behind a blocked one.
  if (state_->idle >= state_->queue.size()) {
    state_->work_ready.notify_one();
    return true;
  }
  try {
    std::thread(worker_main, state_).detach();
    ++state_->threads;
  } catch (const std::system_error&) {
    if (state_->threads == 0) {
      state_->queue.pop_back();
      return false;
    }
    // An existing worker picks the job up once it is free.
  }
  return true;
}

size_t WorkerPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

WorkerPool& async_runtime() {
  static auto* pool = new WorkerPool("zarno-async");  // NOLINT: lives until the process ends
  return *pool;
}

}  // namespace zarno
