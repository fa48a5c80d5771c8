// WorkerPool: runs posted jobs on worker threads that it starts on demand. A job never waits for a
// free worker: when every worker is busy (for example blocked on a lock held across a network
// wait) the pool starts another thread. Workers idle for longer than the idle limit end by
// themselves. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zarno {

class WorkerPool {
 public:
  // `thread_name` names the workers (at most 15 bytes are kept by the system).
  explicit WorkerPool(std::string thread_name,
                      std::chrono::milliseconds idle_limit = std::chrono::seconds(30));
  // Waits until every posted job has run and every worker has ended.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on a worker soon. An exception that leaves the job is swallowed; jobs are expected
  // to catch their own. Returns false, and drops the job, only when no thread could be started.
  bool post(std::function<void()> job);

  // Workers alive right now (busy or idle).
  size_t thread_count() const;

 private:
  struct State;
  static void worker_main(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

// The process-wide pool that runs asynchronous commands and one-shot tasks. Never destroyed.
WorkerPool& async_runtime();

}  // namespace zarno
