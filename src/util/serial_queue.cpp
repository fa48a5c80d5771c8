#include "util/serial_queue.h"

#include <deque>
#include <mutex>
#include <utility>

#include "util/worker_pool.h"

namespace zarno {

struct SerialQueue::State {
  struct Entry {
    std::function<void()> job;
    std::function<void()> refuse;
  };
  explicit State(WorkerPool& p) : pool(p) {}
  WorkerPool& pool;
  std::mutex mutex;
  std::deque<Entry> entries;
  bool draining = false;  // a worker owns the queue and runs its entries

  static void drain(const std::shared_ptr<State>& state) {
    for (;;) {
      Entry entry;
      {
        std::lock_guard lock(state->mutex);
        if (state->entries.empty()) {
          state->draining = false;
          return;
        }
        entry = std::move(state->entries.front());
        state->entries.pop_front();
      }
      try {
        entry.job();
      } catch (...) {
      }
    }
  }
};

SerialQueue::SerialQueue(WorkerPool& pool) : state_(std::make_shared<State>(pool)) {}

void SerialQueue::post(std::function<void()> job, std::function<void()> refuse) {
  {
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back({std::move(job), std::move(refuse)});
    if (state_->draining) return;
    state_->draining = true;
  }
  if (state_->pool.post([state = state_] { State::drain(state); })) return;
  std::deque<State::Entry> refused;
  {
    std::lock_guard lock(state_->mutex);
    refused.swap(state_->entries);
    state_->draining = false;
  }
  for (auto& entry : refused)
    if (entry.refuse) entry.refuse();
}

}  // namespace zarno
