// StoreBacklog: what the local database has not taken yet. Activities whose store failed (a full
// disk, a file locked by another process) wait here in memory, oldest first, and are stored at
// the next write that succeeds, in order and once; and whether the last store of any kind failed,
// for the health answer.
//
// Bound: kMaxWaitingActivities rows (activities close at most once per 5-s tracking pass, so it
// holds at least 5.6 hours of constant switching, days of ordinary work). Past it the oldest
// waiting row is dropped, said on standard error. Rows still waiting when the program ends are
// lost with the process; its end says how many.
//
// Thread-safe. Lock order: the backlog's lock, then the database's (drain holds both); nothing
// holding the database lock calls into the backlog.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "util/guarded.h"
#include "util/time_text.h"

namespace zarno {

class StoreBacklog {
 public:
  static constexpr size_t kMaxWaitingActivities = 4096;

  // The state the health answer shows.
  struct Health {
    // SQLite's message of the last failed store; none when the last store succeeded.
    std::optional<std::string> error;
    // When stores began to fail (the first failure after a success).
    std::optional<UtcTime> failing_since;
    // True when that message is SQLite's full-disk text.
    bool disk_full = false;
    size_t waiting_activities = 0;
  };

  // Adds `row` after the waiting ones and stores them all, oldest first, in transactions of a few
  // rows each; each committed transaction leaves the backlog. Returns the failure of the first
  // transaction that did not commit (its rows and all later ones keep waiting). Records the
  // outcome as a store (at `now`).
  Status store(ClosedActivity row, SharedGuarded<Database>& db, UtcTime now);
  // Stores the waiting rows as `store` does; ok at once when none wait.
  Status drain(SharedGuarded<Database>& db, UtcTime now);

  // Records the outcome of a store made elsewhere (a screenshot, a checkpoint).
  void stored();
  void failed(std::string_view error, UtcTime now);

  bool empty();
  Health health();

 private:
  // `fresh`: how many of the waiting rows were added by this call (not said as kept).
  Status drain_locked(SharedGuarded<Database>& db, UtcTime now, size_t fresh);
  void failed_locked(std::string_view error, UtcTime now);

  std::mutex mutex_;
  std::deque<ClosedActivity> waiting_;
  std::optional<std::string> error_;
  std::optional<UtcTime> failing_since_;
};

// SQLite's message for a store refused because the file or the disk is full.
inline constexpr std::string_view kDiskFullError = "database or disk is full";

}  // namespace zarno
