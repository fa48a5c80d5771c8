#include "tracker/platform_tracker.h"

#include "platform/linux/session_sources.h"
#include "platform/linux/x11_window_source.h"

namespace zarno {

std::unique_ptr<ActivityTracker> make_platform_tracker(
    std::shared_ptr<platform::SessionEvents> events) {
  auto session_locked = [events] { return events->session_locked(); };
  if (session_sources()->x11_session) return make_x11_tracker("", session_locked);
  return make_following_session_tracker(session_locked);
}

TrackerFactory platform_tracker_factory(std::shared_ptr<platform::SessionEvents> events) {
  return [events] { return make_platform_tracker(events); };
}

}  // namespace zarno
