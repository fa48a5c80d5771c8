#include "tracker/platform_tracker.h"

#include "app/power_monitor.h"
#include "platform/linux/desktop_session.h"
#include "platform/linux/x11_activity_tracker.h"

namespace zarno {

std::unique_ptr<ActivityTracker> make_platform_tracker() {
  if (auto desktop = make_desktop_tracker(desktop_kind(session_environment()))) return desktop;
  return std::make_unique<X11ActivityTracker>(X11ActivityTracker::Options{"", &session_locked});
}

TrackerFactory platform_tracker_factory() { return &make_platform_tracker; }

}  // namespace zarno
