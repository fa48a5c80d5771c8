// The power-event monitor: listens to logind on the system bus, on a thread of its own, and
// publishes what it learns in two process-wide flags the tracking loop and tracker read.
//
// SYSTEM_SLEEPING: true from logind's PrepareForSleep(true) until PrepareForSleep(false). At
// PrepareForSleep(true) the open activities are stored first (a machine that never wakes loses
// nothing); PrepareForShutdown(true) asks for the program's orderly end. While tracking is on,
// the monitor holds a logind "delay" inhibitor lock for shutdown and sleep, so the system waits
// (within logind's own limit) for those saves; it is let go after them and taken again on waking.
// SESSION_LOCKED: the LockedHint of this program's logind session (found by $XDG_SESSION_ID,
// else by process id). Only signals sent by the owner of org.freedesktop.login1 count. Both flags
// are false when the process starts and again once the monitor thread ends, for any reason.
// Accessed with relaxed atomic loads and stores; no lock guards them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "util/result.h"

namespace zarno {

extern std::atomic<bool> SYSTEM_SLEEPING;
extern std::atomic<bool> SESSION_LOCKED;

inline bool system_sleeping() { return SYSTEM_SLEEPING.load(std::memory_order_relaxed); }
inline bool session_locked() { return SESSION_LOCKED.load(std::memory_order_relaxed); }

// Lets another thread end a running monitor (the program itself never does; tests do).
class PowerMonitorStop {
 public:
  PowerMonitorStop();
  ~PowerMonitorStop();
  PowerMonitorStop(const PowerMonitorStop&) = delete;
  PowerMonitorStop& operator=(const PowerMonitorStop&) = delete;

  // Thread-safe. The monitor ends soon after, or at once when it has not started yet.
  void request();
  // Waits until the monitor's subscriptions are in place on the bus (true) or `limit` passed.
  bool wait_listening(std::chrono::milliseconds limit);

 private:
  friend void run_power_monitor(PowerMonitorStop* stop);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs the monitor on the calling thread: connects to the system bus ($DBUS_SYSTEM_BUS_ADDRESS
// or the standard address), subscribes to the signals and serves them until the bus connection
// closes or `stop` is requested. Failures are lines on standard error; nothing is thrown.
void run_power_monitor(PowerMonitorStop* stop = nullptr);

// Whether the delay lock is wanted (tracking is on). Thread-safe; takes or lets go of the lock on
// the running monitor's thread, or when a monitor starts.
void want_power_delay_lock(bool wanted);
// Lets go of the delay lock at once, if held. Thread-safe.
void release_power_delay_lock();

// Starts run_power_monitor on a new detached thread. Fails only when no thread can be made.
Status start_power_monitor_thread();

}  // namespace zarno
