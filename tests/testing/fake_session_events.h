// FakeSessionEvents: session events a test sets by hand, counting what tracking asks of the delay
// lock.
#pragma once

#include <atomic>

#include "platform/session_events.h"

namespace zarno::testing {

class FakeSessionEvents final : public platform::SessionEvents {
 public:
  bool system_sleeping() const override { return sleeping.load(); }
  bool session_locked() const override { return locked.load(); }
  void want_delay_lock(bool wanted) override {
    lock_wanted = wanted;
    ++lock_requests;
  }
  void release_delay_lock() override {
    lock_wanted = false;
    ++lock_releases;
  }

  std::atomic<bool> sleeping{false};
  std::atomic<bool> locked{false};
  std::atomic<bool> lock_wanted{false};
  std::atomic<int> lock_requests{0};
  std::atomic<int> lock_releases{0};
};

}  // namespace zarno::testing
