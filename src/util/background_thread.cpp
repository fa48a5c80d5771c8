#include "util/background_thread.h"

#include <pthread.h>

#include <atomic>
#include <string>

namespace zarno {
namespace {

std::atomic<int> g_running{0};

struct NamedJob {
  std::string name;
  const std::function<void()>* body;
};

void* run_named_job(void* arg) {
  auto* job = static_cast<NamedJob*>(arg);
  pthread_setname_np(pthread_self(), job->name.c_str());
  (*job->body)();
  return nullptr;
}

}  // namespace

namespace background_thread_detail {
void enter() { g_running.fetch_add(1, std::memory_order_acq_rel); }
void leave() { g_running.fetch_sub(1, std::memory_order_acq_rel); }
}  // namespace background_thread_detail

int running_background_threads() { return g_running.load(std::memory_order_acquire); }

int run_on_thread(std::string_view name, size_t stack_bytes, const std::function<void()>& body) {
  NamedJob job{std::string(name.substr(0, 15)), &body};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run_named_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return rc;
  pthread_join(thread, nullptr);
  return 0;
}

}  // namespace zarno
