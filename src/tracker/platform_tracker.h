// The activity tracker of the platform this program runs on: the X11 tracker on an X11 session,
// the sources chosen for the session on Wayland (see session_sources.h); either
// reports the session's lock screen as `events` tell it.
#pragma once

#include <memory>

#include "platform/activity_tracker.h"
#include "platform/session_events.h"

namespace zarno {

// A new tracker; it opens its display connection at its first call.
std::unique_ptr<ActivityTracker> make_platform_tracker(
    std::shared_ptr<platform::SessionEvents> events);

// make_platform_tracker as a TrackerFactory, for the tasks that each need a tracker of their own.
TrackerFactory platform_tracker_factory(std::shared_ptr<platform::SessionEvents> events);

}  // namespace zarno
