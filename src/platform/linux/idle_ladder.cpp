#include "platform/linux/idle_ladder.h"

#include <algorithm>

namespace zarno {

void IdleLadder::set(size_t rung, bool idle, Clock::time_point since) {
  rungs_[rung].idle = idle;
  if (idle) rungs_[rung].since = since;
}

void IdleLadder::idle_at(uint64_t idle_ms, Clock::time_point at) {
  for (size_t i = 0; i < rungs_.size(); ++i) {
    rungs_[i].idle = timeout_ms(i) <= idle_ms;
    if (rungs_[i].idle) rungs_[i].since = at - std::chrono::milliseconds(idle_ms - timeout_ms(i));
  }
}

uint64_t IdleLadder::idle_ms(Clock::time_point now) const {
  uint64_t idle = 0;
  for (size_t i = 0; i < rungs_.size(); ++i) {
    if (!rungs_[i].idle) continue;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - rungs_[i].since);
    uint64_t estimate = timeout_ms(i) + static_cast<uint64_t>(std::max<int64_t>(0, since.count()));
    if (i + 1 < rungs_.size() && !rungs_[i + 1].idle)
      estimate = std::min<uint64_t>(estimate, timeout_ms(i + 1) - 1);
    idle = std::max(idle, estimate);
  }
  return idle;
}

}  // namespace zarno
