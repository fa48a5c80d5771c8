// SessionEvents: what the login manager says about this session — the system going to sleep, the
// session's lock screen — and the lock that makes a shutdown or sleep wait for the program's
// saves. Thread-safe; the two states are relaxed reads.
#pragma once

#include <functional>
#include <memory>

namespace zarno::platform {

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  // True from the system's announcement of a sleep until its wake-up.
  virtual bool system_sleeping() const = 0;
  // True while this session shows its lock screen.
  virtual bool session_locked() const = 0;
  // Whether shutdown and sleep should wait for the program's saves (tracking is on): the lock is
  // taken, or let go, soon after.
  virtual void want_delay_lock(bool wanted) = 0;
  // Lets go of that lock at once, if held.
  virtual void release_delay_lock() = 0;
};

// What the session's events ask of the program, called on the events' own thread: store what is
// open before a sleep; end in order before a shutdown.
struct SessionEventHandlers {
  std::function<void()> before_sleep;
  std::function<void()> shutdown_requested;
};

// Events of a session that never sleeps nor locks, and takes no lock (until the real ones are
// handed in, and for programs and tests that watch no login manager).
std::shared_ptr<SessionEvents> quiet_session_events();

}  // namespace zarno::platform
