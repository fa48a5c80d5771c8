#include "tracker/platform_tracker.h"

#include "app/power_monitor.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/x11_activity_tracker.h"

namespace zarno {

std::unique_ptr<ActivityTracker> make_platform_tracker() {
  const SessionSources& sources = session_sources();
  if (sources.x11_session) {
    return std::make_unique<X11ActivityTracker>(X11ActivityTracker::Options{"", &session_locked});
  }
  return make_session_tracker(sources.window ? sources.window->make() : nullptr,
                              sources.idle ? sources.idle->make() : nullptr, sources.missing_idle,
                              &session_locked);
}

TrackerFactory platform_tracker_factory() { return &make_platform_tracker; }

}  // namespace zarno
