#include "db/store_backlog.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

#include "util/console.h"

namespace zarno {
namespace {

// Rows per transaction: a disk with a little room again takes the oldest rows first, and a
// failure leaves the ones after waiting.
constexpr size_t kRowsPerTransaction = 32;

}  // namespace

Status StoreBacklog::store(ClosedActivity row, SharedGuarded<Database>& db, UtcTime now) {
  std::lock_guard lock(mutex_);
  if (waiting_.size() >= kMaxWaitingActivities) {
    const ClosedActivity& oldest = waiting_.front();
    console::err(fmt::format(
        "❌ {} activities wait to be stored, the most kept in memory: dropped the oldest ({}, "
        "started {})",
        waiting_.size(), oldest.activity.app_name, oldest.activity.timestamp));
    waiting_.pop_front();
  }
  waiting_.push_back(std::move(row));
  return drain_locked(db, now, 1);
}

Status StoreBacklog::drain(SharedGuarded<Database>& db, UtcTime now) {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return ok_status();
  return drain_locked(db, now, 0);
}

Status StoreBacklog::drain_locked(SharedGuarded<Database>& db, UtcTime now, size_t fresh) {
  const size_t kept = waiting_.size() - fresh;
  while (!waiting_.empty()) {
    const size_t n = std::min(kRowsPerTransaction, waiting_.size());
    const std::vector<ClosedActivity> batch(waiting_.begin(), waiting_.begin() + n);
    Status stored = db->with([&](Database& d) {
      return d.store_closed_activities(std::span<const ClosedActivity>(batch));
    });
    if (!stored) {
      failed_locked(stored.error(), now);
      return stored;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + n);
  }
  if (kept > 0) {
    console::out(fmt::format(
        "✅ Stored {} kept in memory while the database could not be written",
        kept == 1 ? std::string("1 activity") : fmt::format("{} activities", kept)));
  }
  error_.reset();
  failing_since_.reset();
  return ok_status();
}

void StoreBacklog::stored() {
  std::lock_guard lock(mutex_);
  // Rows still waiting mean the activities are not stored yet, whatever else was.
  if (!waiting_.empty()) return;
  error_.reset();
  failing_since_.reset();
}

void StoreBacklog::failed(std::string_view error, UtcTime now) {
  std::lock_guard lock(mutex_);
  failed_locked(error, now);
}

void StoreBacklog::failed_locked(std::string_view error, UtcTime now) {
  error_ = std::string(error);
  if (!failing_since_) failing_since_ = now;
}

bool StoreBacklog::empty() {
  std::lock_guard lock(mutex_);
  return waiting_.empty();
}

StoreBacklog::Health StoreBacklog::health() {
  std::lock_guard lock(mutex_);
  return Health{error_, failing_since_, error_ && *error_ == kDiskFullError, waiting_.size()};
}

}  // namespace zarno
