#include "tracker/platform_tracker.h"

#include "app/power_monitor.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/x11_activity_tracker.h"

namespace zarno {

std::unique_ptr<ActivityTracker> make_platform_tracker() {
  if (session_sources()->x11_session) {
    return std::make_unique<X11ActivityTracker>(X11ActivityTracker::Options{"", &session_locked});
  }
  return make_following_session_tracker(&session_locked);
}

TrackerFactory platform_tracker_factory() { return &make_platform_tracker; }

}  // namespace zarno
