// SerialQueue: runs posted jobs on a WorkerPool one at a time, in the order they were posted:
// a job starts only after every job posted before it has ended. No thread is kept while the
// queue is empty. Thread-safe; jobs still queued when the queue goes away run all the same.
#pragma once

#include <functional>
#include <memory>

namespace zarno {

class WorkerPool;

class SerialQueue {
 public:
  // `pool` outlives every job posted here.
  explicit SerialQueue(WorkerPool& pool);

  // Queues `job`. When no worker can be started for the queue, `refuse` runs in its place on
  // this thread (and on those of the jobs queued with it), so a caller can still answer. A job's
  // exceptions are swallowed; jobs are expected to catch their own.
  void post(std::function<void()> job, std::function<void()> refuse);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zarno
