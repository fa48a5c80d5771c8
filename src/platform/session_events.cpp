#include "platform/session_events.h"

namespace zarno::platform {
namespace {

class QuietSessionEvents final : public SessionEvents {
 public:
  bool system_sleeping() const override { return false; }
  bool session_locked() const override { return false; }
  void want_delay_lock(bool) override {}
  void release_delay_lock() override {}
};

}  // namespace

std::shared_ptr<SessionEvents> quiet_session_events() {
  return std::make_shared<QuietSessionEvents>();
}

}  // namespace zarno::platform
