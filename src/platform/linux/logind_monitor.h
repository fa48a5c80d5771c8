// LogindMonitor: the session events of logind, on the system bus, served on a thread of its own.
//
// system_sleeping: true from logind's PrepareForSleep(true) until PrepareForSleep(false). At
// PrepareForSleep(true) the handlers' before_sleep runs first (a machine that never wakes loses
// nothing); PrepareForShutdown(true) calls shutdown_requested. While the delay lock is wanted
// (tracking is on), the monitor holds a logind "delay" inhibitor lock for shutdown and sleep, so
// the system waits (within logind's own limit) for those saves; it is let go after before_sleep
// and taken again on waking.
// session_locked: the LockedHint of this program's logind session (found by $XDG_SESSION_ID,
// else by process id). Only signals sent by the owner of org.freedesktop.login1 count. Both are
// false before the monitor runs and again once its thread ends, for any reason. Relaxed atomic
// loads and stores; no lock guards them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/session_events.h"
#include "util/result.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;

namespace zarno {

// Lets another thread end a running monitor (the program itself never does; tests do).
class LogindMonitorStop {
 public:
  LogindMonitorStop();
  ~LogindMonitorStop();
  LogindMonitorStop(const LogindMonitorStop&) = delete;
  LogindMonitorStop& operator=(const LogindMonitorStop&) = delete;

  // Thread-safe. The monitor ends soon after, or at once when it has not started yet.
  void request();
  // Waits until the monitor's subscriptions are in place on the bus (true) or `limit` passed.
  bool wait_listening(std::chrono::milliseconds limit);

 private:
  friend class LogindMonitor;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class LogindMonitor : public platform::SessionEvents,
                      public std::enable_shared_from_this<LogindMonitor> {
 public:
  explicit LogindMonitor(platform::SessionEventHandlers handlers = {});
  ~LogindMonitor() override;
  LogindMonitor(const LogindMonitor&) = delete;
  LogindMonitor& operator=(const LogindMonitor&) = delete;

  bool system_sleeping() const override { return sleeping_.load(std::memory_order_relaxed); }
  bool session_locked() const override { return locked_.load(std::memory_order_relaxed); }
  // Takes or lets go of the lock on the running monitor's thread, or when the monitor starts.
  void want_delay_lock(bool wanted) override;
  void release_delay_lock() override;

  // Runs the monitor on the calling thread: connects to the system bus ($DBUS_SYSTEM_BUS_ADDRESS
  // or the standard address), subscribes to the signals and serves them until the bus connection
  // closes or `stop` is requested. Failures are lines on standard error; nothing is thrown. One
  // run at a time.
  void run(LogindMonitorStop* stop = nullptr);
  // Runs it on a new detached thread that keeps this monitor alive (it must be held by a
  // shared_ptr). Fails only when no thread can be made.
  Status start();

 private:
  struct Callbacks;
  void update_delay_lock(GDBusConnection* bus);
  void update_delay_lock_on_monitor();
  unsigned follow_session_lock(GDBusConnection* bus);

  platform::SessionEventHandlers handlers_;
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> locked_{false};
  std::atomic<bool> delay_lock_wanted_{false};
  std::atomic<int> delay_lock_fd_{-1};
  // The running monitor's context and bus.
  std::mutex mutex_;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace zarno
