// SessionGate: orders the commands that install or clear the session in memory (log-in, session
// restore, token refresh, log-out). Each takes a ticket when it begins and does its network work
// without changing anything; what it installs (the credentials file, the tokens, the sync
// manager and its task) it installs under the gate's lock, and only while its ticket is current.
// A log-in or restore begun later, or a log-out, makes every earlier ticket stale, so an answer
// that comes late changes nothing. Thread-safe.
//
// Lock order: the gate first; what an install or a clear does under it takes the other locks of
// the application state, never the gate again, and waits for no network.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

namespace zarno {

class SessionGate {
 public:
  // A ticket that makes every earlier one stale (a log-in, a restore).
  uint64_t begin() {
    std::lock_guard lock(mutex_);
    return ++current_;
  }
  // A ticket that leaves the current one valid (a refresh of the current session's tokens): it
  // is stale once anything begins after it.
  uint64_t join() {
    std::lock_guard lock(mutex_);
    return current_;
  }
  // Runs `install` under the lock when `ticket` is still current; false, nothing run, otherwise.
  template <typename F>
  bool install_if_current(uint64_t ticket, F&& install) {
    std::lock_guard lock(mutex_);
    if (ticket != current_) return false;
    std::forward<F>(install)();
    return true;
  }
  // Makes every ticket stale and runs `clear` under the lock (a log-out).
  template <typename F>
  void clear(F&& clear) {
    std::lock_guard lock(mutex_);
    ++current_;
    std::forward<F>(clear)();
  }

 private:
  std::mutex mutex_;
  uint64_t current_ = 0;
};

// The answer of a log-in, restore or refresh whose ticket went stale.
inline constexpr const char* kSessionSuperseded =
    "superseded: a logout or another login came after it began, so nothing was changed";

}  // namespace zarno
