// The operations of Database on the table `activities`.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "db/database.h"
#include "db/retention.h"
#include "db/transaction.h"
#include "util/console.h"
#include "util/text_case.h"
#include "util/utf8.h"

namespace zarno {
namespace {

// Processes of the desktop itself (login, dock, shell, lock screen) on the platforms the agent
// has run on; an application whose lower-cased name contains one is stored as "System".
constexpr std::array<std::string_view, 21> kSystemNames = {
    "loginwindow",
    "login window",
    "windowserver",
    "dock",
    "finder",
    "control center",
    "systemuiserver",
    "notificationcenter",
    "screensaverengine",
    "lockscreen",
    "lock screen",
    "lockapp.exe",
    "logonui.exe",
    "dwm.exe",
    "explorer.exe",
    "searchui.exe",
    "sihost.exe",
    "taskhostw.exe",
    "shellexperiencehost.exe",
    "startmenuexperiencehost.exe",
    "applicationframehost.exe",
};

std::string_view stored_app_name(std::string_view app_name) {
  const std::string lower = to_lower_unicode(app_name);
  for (const std::string_view name : kSystemNames) {
    if (lower.find(name) != std::string::npos) return "System";
  }
  return app_name;
}

// The application name as SQLite's LOWER compares it: ASCII letters only.
std::string category_key(std::string_view app_name) {
  std::string key(app_name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

Result<std::vector<Activity>> read_activities(db::Statement& stmt, size_t expected = 0) {
  return db::read_all<Activity>(stmt, db::read_activity_row, expected);
}

}  // namespace

Result<int64_t> Database::insert_activity(const Activity& a,
                                          std::optional<std::string_view> owner) {
  auto stmt = prepare(
      "INSERT INTO activities (timestamp, app_name, window_title, url, file_path, "
      "duration_seconds, focus_duration_seconds, is_active, is_meeting, meeting_platform, "
      "category, project_name, owner_user_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12, ?13)");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, a.timestamp);
  const std::string_view stored_name = stored_app_name(a.app_name);
  stmt->bind_text(2, stored_name);
  stmt->bind_optional_text(3, a.window_title);
  stmt->bind_optional_text(4, a.url);
  stmt->bind_optional_text(5, a.file_path);
  stmt->bind_int64(6, a.duration_seconds);
  stmt->bind_optional_int64(7, a.focus_duration_seconds);
  stmt->bind_bool(8, a.is_active);
  stmt->bind_bool(9, a.is_meeting);
  stmt->bind_optional_text(10, a.meeting_platform);
  stmt->bind_optional_text(11, a.category);
  stmt->bind_optional_text(12, a.project_name);
  db::bind_text_or_null(*stmt, 13, owner);
  if (auto status = stmt->run(); !status) return std::move(status).take_error();
  // The new row is the newest of its application: its category, when it has one, is the answer.
  if (a.category) remembered_->categories.insert_or_assign(category_key(stored_name), a.category);
  return static_cast<int64_t>(sqlite3_last_insert_rowid(connection_.get()));
}

namespace {

// Runs `body` in the transaction just begun and commits, rolling back when it or the commit
// fails.
template <typename T, typename F>
Result<T> in_begun_transaction(db::StatementCache& statements, F&& body) {
  Result<T> done = body();
  if (done.ok()) {
    if (auto committed = statements.execute("COMMIT"); !committed) {
      done = std::move(committed).take_error();
    }
  }
  if (!done.ok() && sqlite3_get_autocommit(statements.connection()) == 0)
    (void)statements.execute("ROLLBACK");
  return done;
}

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT, rolling back when it or the commit fails.
template <typename T, typename F>
Result<T> in_transaction(db::StatementCache& statements, F&& body) {
  if (auto begun = statements.execute("BEGIN IMMEDIATE"); !begun)
    return std::move(begun).take_error();
  return in_begun_transaction<T>(statements, std::forward<F>(body));
}

}  // namespace

Status Database::save_open_activity(std::string_view slot, const Activity& a,
                                    std::optional<std::string_view> owner) {
  // Rewritten in place (an upsert, not a delete and an insert): the slot's row keeps its rowid
  // and the slot's index entry, so a rewrite changes one page of the file, not two.
  auto stmt = prepare(
      "INSERT INTO open_activities (slot, timestamp, app_name, window_title, "
      "duration_seconds, focus_duration_seconds, is_active, is_meeting, meeting_platform, "
      "category, owner_user_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT(slot) DO UPDATE SET timestamp = excluded.timestamp, "
      "app_name = excluded.app_name, window_title = excluded.window_title, "
      "duration_seconds = excluded.duration_seconds, "
      "focus_duration_seconds = excluded.focus_duration_seconds, is_active = excluded.is_active, "
      "is_meeting = excluded.is_meeting, meeting_platform = excluded.meeting_platform, "
      "category = excluded.category, owner_user_id = excluded.owner_user_id");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, slot);
  stmt->bind_text(2, a.timestamp);
  stmt->bind_text(3, stored_app_name(a.app_name));
  stmt->bind_optional_text(4, a.window_title);
  stmt->bind_int64(5, a.duration_seconds);
  stmt->bind_optional_int64(6, a.focus_duration_seconds);
  stmt->bind_bool(7, a.is_active);
  stmt->bind_bool(8, a.is_meeting);
  stmt->bind_optional_text(9, a.meeting_platform);
  stmt->bind_optional_text(10, a.category);
  db::bind_text_or_null(*stmt, 11, owner);
  return stmt->run();
}

Result<std::optional<int64_t>> Database::close_open_activity(
    std::string_view slot, const std::optional<Activity>& activity,
    std::optional<std::string_view> owner) {
  return in_transaction<std::optional<int64_t>>(
      *statements_, [&]() -> Result<std::optional<int64_t>> {
        std::optional<int64_t> id;
        if (activity) {
          auto inserted = insert_activity(*activity, owner);
          if (!inserted) return std::move(inserted).take_error();
          id = *inserted;
        }
        auto drop = prepare("DELETE FROM open_activities WHERE slot = ?1");
        if (!drop) return std::move(drop).take_error();
        drop->bind_text(1, slot);
        if (auto dropped = drop->run(); !dropped) return std::move(dropped).take_error();
        return id;
      });
}

Status Database::store_closed_activities(std::span<const ClosedActivity> rows) {
  if (rows.empty()) return ok_status();
  auto stored = in_transaction<bool>(*statements_, [&]() -> Result<bool> {
    for (const ClosedActivity& row : rows) {
      auto inserted = insert_activity(row.activity, row.owner);
      if (!inserted) return std::move(inserted).take_error();
      auto drop = prepare("DELETE FROM open_activities WHERE slot = ?1");
      if (!drop) return std::move(drop).take_error();
      drop->bind_text(1, row.slot);
      if (auto dropped = drop->run(); !dropped) return std::move(dropped).take_error();
    }
    return true;
  });
  if (!stored) return std::move(stored).take_error();
  return ok_status();
}

Result<int64_t> Database::fold_open_activities(const LockWaitNotice& on_wait) {
  // Nothing to fold needs no write, so no wait for another process's lock.
  auto left = count("SELECT COUNT(*) FROM (SELECT 1 FROM open_activities LIMIT 1)");
  if (!left) return std::move(left).take_error();
  if (*left == 0) return int64_t{0};
  if (auto begun = execute_telling_wait(connection_.get(), "BEGIN IMMEDIATE",
                                        "to keep the activities left open", on_wait);
      !begun)
    return std::move(begun).take_error();
  return in_begun_transaction<int64_t>(*statements_, [&]() -> Result<int64_t> {
    auto move = prepare(
        "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds, "
        "focus_duration_seconds, is_active, is_meeting, meeting_platform, category, "
        "owner_user_id) "
        "SELECT timestamp, app_name, window_title, duration_seconds, focus_duration_seconds, "
        "is_active, is_meeting, meeting_platform, category, owner_user_id FROM open_activities "
        "ORDER BY timestamp, slot");
    if (!move) return std::move(move).take_error();
    if (auto moved = move->run(); !moved) return std::move(moved).take_error();
    const int64_t moved = sqlite3_changes(connection_.get());
    if (moved > 0) remembered_->categories.clear();
    if (auto cleared = statements_->execute("DELETE FROM open_activities"); !cleared)
      return std::move(cleared).take_error();
    return moved;
  });
}

Result<std::optional<std::string>> Database::get_category_for_app(std::string_view app_name) {
  if (auto status = forget_if_written_elsewhere(); !status) return std::move(status).take_error();
  auto& remembered = remembered_->categories;
  std::string key = category_key(app_name);
  if (auto known = remembered.find(key); known != remembered.end()) return known->second;
  auto stmt = prepare(
      // The partial index holds only categorised rows, newest last: one step finds the answer,
      // where the index of all rows would walk every uncategorised row of the application.
      "SELECT category FROM activities INDEXED BY idx_activities_app_category WHERE "
      "LOWER(app_name) = LOWER(?1) AND category IS NOT NULL ORDER BY id DESC LIMIT 1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, app_name);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  std::optional<std::string> found;
  if (*row) {
    auto category = stmt->optional_text_column(0);
    if (!category) return std::move(category).take_error();
    found = std::move(*category);
  }
  remembered.insert_or_assign(std::move(key), found);
  return found;
}

Result<std::vector<Activity>> Database::get_recent_activities(int32_t limit, RowViewer viewer) {
  auto stmt = prepare(fmt::format("SELECT {} FROM activities WHERE {} ORDER BY timestamp DESC LIMIT ?1",
                                  db::kActivityColumns, db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, limit);
  db::bind_text_or_null(*stmt, 2, viewer);
  return read_activities(*stmt, db::expected_rows(limit));
}

Result<std::vector<Activity>> Database::get_activities_after(int64_t after_id, int32_t limit,
                                                             RowViewer viewer) {
  // Read by rowid range, then sorted: "+timestamp" keeps the planner from walking the whole
  // timestamp index for the few rows past `after_id`, so the cost follows the new rows.
  auto stmt = prepare(fmt::format(
      "SELECT {} FROM activities WHERE id > ?2 AND {} ORDER BY +timestamp DESC LIMIT ?1",
      db::kActivityColumns, db::visible_to(3)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, limit);
  stmt->bind_int64(2, after_id);
  db::bind_text_or_null(*stmt, 3, viewer);
  return read_activities(*stmt);
}

Result<int64_t> Database::run_activity_edit(db::Statement& stmt) {
  auto changed = run_changes(stmt);
  if (changed && *changed > 0) activities_edited();
  return changed;
}

Result<std::vector<Activity>> Database::get_activities_for_date(std::string_view date,
                                                                RowViewer viewer) {
  auto stmt = prepare(fmt::format(
      "SELECT {} FROM activities WHERE date(timestamp) = ?1 AND {} ORDER BY timestamp ASC",
      db::kActivityColumns, db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, date);
  db::bind_text_or_null(*stmt, 2, viewer);
  return read_activities(*stmt);
}

Result<std::vector<Activity>> Database::get_activities_between(UtcTime from, UtcTime to,
                                                               RowViewer viewer) {
  // Stored starts are "YYYY-MM-DDTHH:MM:SS", a fraction when not zero, then "+00:00": beside a
  // bound of its first 19 characters a start of that very second sorts after it, so the text
  // range is [from, to) to the second.
  const auto bound = [](UtcTime t) {
    return to_rfc3339(std::chrono::floor<std::chrono::seconds>(t)).substr(0, 19);
  };
  auto stmt = prepare(fmt::format(
      "SELECT {} FROM activities WHERE timestamp >= ?1 AND timestamp < ?2 AND {} ORDER BY "
      "timestamp DESC",
      db::kActivityColumns, db::visible_to(3)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, bound(from));
  stmt->bind_text(2, bound(to));
  db::bind_text_or_null(*stmt, 3, viewer);
  return read_activities(*stmt);
}

Result<std::vector<Activity>> Database::get_unsynced_activities(int32_t limit, RowViewer viewer) {
  auto stmt = prepare(fmt::format(
      "SELECT {} FROM activities WHERE synced_to_cloud = 0 AND {} ORDER BY timestamp ASC LIMIT ?1",
      db::kActivityColumns, db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, limit);
  db::bind_text_or_null(*stmt, 2, viewer);
  return read_activities(*stmt, db::expected_rows(limit));
}

Status Database::mark_activities_synced(std::span<const int64_t> ids,
                                        std::span<const std::string> cloud_ids,
                                        std::optional<std::string_view> owner) {
  const size_t pairs = std::min(ids.size(), cloud_ids.size());
  auto stmt = prepare(
      "UPDATE activities SET synced_to_cloud = 1, last_synced_at = ?1, cloud_id = ?2, "
      "owner_user_id = COALESCE(owner_user_id, ?4) WHERE id = ?3");
  if (!stmt) return std::move(stmt).take_error();
  const std::string now = now_text();
  return db::run_mark_loop(*statements_, pairs, [&](size_t i) {
    stmt->reset();
    stmt->bind_text(1, now);
    stmt->bind_text(2, cloud_ids[i]);
    stmt->bind_int64(3, ids[i]);
    db::bind_text_or_null(*stmt, 4, owner);
    return stmt->run();
  });
}

namespace {

// Collects the ids a RETURNING id statement answers.
Status collect_ids(db::Statement& stmt, std::vector<int64_t>& ids) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::move(row).take_error();
    if (!*row) return {};
    int64_t id = 0;
    ZARNO_DB_READ(id, stmt.int64_column(0));
    ids.push_back(id);
  }
}

constexpr int64_t kWholeEditRows = std::numeric_limits<int64_t>::max();

}  // namespace

Result<Database::EditStep> Database::set_category_step(std::string_view app_name,
                                                       std::string_view category,
                                                       RowViewer viewer, int64_t after_id,
                                                       int64_t rows) {
  // The rows of the application in id order through the index of LOWER(app_name), whose
  // entries of one name are ordered by id: each step starts where the last one ended.
  auto stmt = prepare(fmt::format(
      "UPDATE activities SET category = ?1, synced_to_cloud = 0 WHERE id IN (SELECT id FROM "
      "activities INDEXED BY idx_activities_app_name_lower WHERE LOWER(app_name) = LOWER(?2) "
      "AND id > ?4 AND {} ORDER BY id LIMIT ?5) RETURNING id",
      db::visible_to(3)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, category);
  stmt->bind_text(2, app_name);
  db::bind_text_or_null(*stmt, 3, viewer);
  stmt->bind_int64(4, after_id);
  stmt->bind_int64(5, rows);
  std::vector<int64_t> ids;
  if (auto read = collect_ids(*stmt, ids); !read) return std::move(read).take_error();
  EditStep step;
  step.changed = static_cast<int64_t>(ids.size());
  if (step.changed > 0) remembered_->categories.clear();
  step.last_id = ids.empty() ? after_id : *std::max_element(ids.begin(), ids.end());
  step.done = step.changed < rows;
  return step;
}

Result<int64_t> Database::set_category_for_app(std::string_view app_name,
                                               std::string_view category, RowViewer viewer) {
  auto step = set_category_step(app_name, category, viewer, 0, kWholeEditRows);
  if (!step) return std::move(step).take_error();
  if (step->changed > 0) count_activity_edit();
  return step->changed;
}

Result<Database::EditStep> Database::delete_by_pattern_step(std::string_view pattern,
                                                            RowViewer viewer, int64_t after_id,
                                                            int64_t span,
                                                            std::vector<int64_t>& deleted) {
  auto highest = count("SELECT COALESCE(MAX(id), 0) FROM activities");
  if (!highest) return std::move(highest).take_error();
  // A pattern finds no index: each step reads one stretch of ids.
  const int64_t end = span >= *highest - after_id ? *highest : after_id + span;
  auto stmt = prepare(fmt::format(
      "DELETE FROM activities WHERE id > ?3 AND id <= ?4 AND window_title LIKE ?1 AND {} "
      "RETURNING id",
      db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, pattern);
  db::bind_text_or_null(*stmt, 2, viewer);
  stmt->bind_int64(3, after_id);
  stmt->bind_int64(4, end);
  const size_t before = deleted.size();
  if (auto read = collect_ids(*stmt, deleted); !read) return std::move(read).take_error();
  EditStep step;
  step.changed = static_cast<int64_t>(deleted.size() - before);
  if (step.changed > 0) remembered_->categories.clear();
  step.last_id = end;
  step.done = end >= *highest;
  return step;
}

Result<std::vector<int64_t>> Database::delete_activities_by_pattern(std::string_view pattern,
                                                                   RowViewer viewer) {
  std::vector<int64_t> ids;
  auto step = delete_by_pattern_step(pattern, viewer, 0, kWholeEditRows, ids);
  if (!step) return std::move(step).take_error();
  // RETURNING gives no order of its own.
  std::sort(ids.begin(), ids.end());
  if (!ids.empty()) count_activity_edit();
  return ids;
}

Result<int64_t> Database::delete_activity(int64_t id, RowViewer viewer) {
  auto stmt = prepare(fmt::format("DELETE FROM activities WHERE id = ?1 AND {}", db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, id);
  db::bind_text_or_null(*stmt, 2, viewer);
  return run_activity_edit(*stmt);
}

Result<std::string> Database::retention_cutoff_text(int64_t days) const {
  auto cutoff = db::retention_cutoff(clock_->now_utc(), days);
  if (!cutoff) return std::move(cutoff).take_error();
  return cutoff->stored_text();
}

Result<Database::EditStep> Database::delete_old_synced_step(std::string_view cutoff,
                                                            RowViewer viewer, int64_t rows) {
  auto stmt = prepare(fmt::format(
      "DELETE FROM activities WHERE id IN (SELECT id FROM activities INDEXED BY "
      "idx_activities_synced_timestamp WHERE timestamp < ?1 AND synced_to_cloud = 1 AND {} "
      "LIMIT ?3)",
      db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, cutoff);
  db::bind_text_or_null(*stmt, 2, viewer);
  stmt->bind_int64(3, rows);
  auto deleted = run_changes(*stmt);
  if (!deleted) return std::move(deleted).take_error();
  EditStep step;
  step.changed = *deleted;
  if (step.changed > 0) remembered_->categories.clear();
  step.done = *deleted < rows;
  return step;
}

Result<int64_t> Database::delete_old_synced_activities(int64_t days, RowViewer viewer) {
  auto cutoff = retention_cutoff_text(days);
  if (!cutoff) return std::move(cutoff).take_error();
  auto step = delete_old_synced_step(*cutoff, viewer, kWholeEditRows);
  if (!step) return std::move(step).take_error();
  if (step->changed > 0) count_activity_edit();
  console::out(
      fmt::format("🧹 Cleaned up {} old activities (older than {} days)", step->changed, days));
  return step->changed;
}

Result<std::string> Database::find_duplicate_activities(RowViewer viewer) {
  auto stmt = prepare(fmt::format(
      "SELECT timestamp, app_name, window_title, COUNT(*) as count FROM activities WHERE "
      "timestamp >= ?1 AND {} GROUP BY timestamp, app_name, window_title HAVING COUNT(*) > 1 "
      "ORDER BY count DESC LIMIT 20",
      db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, to_rfc3339(clock_->now_utc() - std::chrono::seconds(86'400)));
  db::bind_text_or_null(*stmt, 2, viewer);
  std::vector<std::string> lines;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    std::string timestamp, app_name;
    std::optional<std::string> title;
    int64_t count = 0;
    ZARNO_DB_READ(timestamp, stmt->text_column(0));
    ZARNO_DB_READ(app_name, stmt->text_column(1));
    ZARNO_DB_READ(title, stmt->optional_text_column(2));
    ZARNO_DB_READ(count, stmt->int64_column(3));
    lines.push_back(utf8_lossy(fmt::format("{}x - {} - {} ({})", count, timestamp, app_name,
                                           title ? *title : "No title")));
  }
  if (lines.empty()) return std::string("No duplicates found in last 24 hours");
  return fmt::format("Found {} duplicate groups:\n{}", lines.size(), fmt::join(lines, "\n"));
}

}  // namespace zarno
