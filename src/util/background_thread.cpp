#include "util/background_thread.h"

#include <atomic>

namespace zarno {
namespace {

std::atomic<int> g_running{0};

}  // namespace

namespace background_thread_detail {
void enter() { g_running.fetch_add(1, std::memory_order_acq_rel); }
void leave() { g_running.fetch_sub(1, std::memory_order_acq_rel); }
}  // namespace background_thread_detail

int running_background_threads() { return g_running.load(std::memory_order_acquire); }

}  // namespace zarno
