// The operations of Database on the table `screenshots`.
#include <fmt/format.h>

#include "db/database.h"
#include "db/retention.h"
#include "db/transaction.h"
#include "util/console.h"

namespace zarno {
namespace {

constexpr std::string_view kInfoColumns =
    "id, timestamp, window_title, app_name, file_size_bytes, is_duplicate, sent_to_ai";

Status read_info(const db::Statement& stmt, ScreenshotInfo& info) {
  ZARNO_DB_READ(info.id, stmt.int64_column(0));
  ZARNO_DB_READ(info.timestamp, stmt.text_column(1));
  ZARNO_DB_READ(info.window_title, stmt.text_column(2));
  ZARNO_DB_READ(info.app_name, stmt.text_column(3));
  ZARNO_DB_READ(info.file_size_bytes, stmt.uint64_column(4));
  ZARNO_DB_READ(info.is_duplicate, stmt.bool_column(5));
  ZARNO_DB_READ(info.sent_to_ai, stmt.bool_column(6));
  return {};
}

// The first and past-the-last texts of the UTC day `date` in stored time texts: "{date}T00:00:00"
// and "{date}T24", so every instant of the day's last second is inside. Nothing for a text that
// is not a "%Y-%m-%d" date.
std::optional<std::pair<std::string, std::string>> day_bounds(std::string_view date) {
  if (!parse_date_text(date)) return std::nullopt;
  return std::pair(fmt::format("{}T00:00:00", date), fmt::format("{}T24", date));
}

}  // namespace

Result<int64_t> Database::insert_screenshot(std::string_view timestamp,
                                            std::span<const uint8_t> compressed_image,
                                            uint64_t image_hash, std::string_view window_title,
                                            std::string_view app_name, bool is_duplicate) {
  auto stmt = prepare(
      "INSERT INTO screenshots (timestamp, compressed_image, image_hash, file_size_bytes, "
      "window_title, app_name, is_duplicate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, timestamp);
  stmt->bind_blob(2, compressed_image);
  stmt->bind_text(3, fmt::format("{}", image_hash));
  stmt->bind_int64(4, static_cast<int64_t>(compressed_image.size()));
  stmt->bind_text(5, window_title);
  stmt->bind_text(6, app_name);
  stmt->bind_bool(7, is_duplicate);
  if (auto status = stmt->run(); !status) return std::move(status).take_error();
  return static_cast<int64_t>(sqlite3_last_insert_rowid(connection_.get()));
}

Result<std::vector<ScreenshotInfo>> Database::get_recent_screenshots(int32_t limit) {
  auto stmt = prepare(fmt::format(
      "SELECT {} FROM screenshots WHERE deleted_at IS NULL ORDER BY timestamp DESC LIMIT ?1",
      kInfoColumns));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, limit);
  return db::read_all<ScreenshotInfo>(*stmt, read_info, db::expected_rows(limit));
}

Result<std::vector<ScreenshotInfo>> Database::get_screenshots_for_date(std::string_view date) {
  const auto bounds = day_bounds(date);
  if (!bounds) return std::vector<ScreenshotInfo>();
  auto stmt = prepare(fmt::format(
      "SELECT {} FROM screenshots WHERE timestamp >= ?1 AND timestamp < ?2 AND deleted_at IS "
      "NULL ORDER BY timestamp DESC LIMIT 100",
      kInfoColumns));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, bounds->first);
  stmt->bind_text(2, bounds->second);
  return db::read_all<ScreenshotInfo>(*stmt, read_info);
}

Result<std::vector<uint8_t>> Database::get_screenshot_image(int64_t id) {
  auto stmt = prepare("SELECT compressed_image FROM screenshots WHERE id = ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, id);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return Error{"Query returned no rows"};
  return stmt->blob_column(0);
}

Result<std::vector<PendingScreenshot>> Database::get_unsent_screenshots(int32_t limit,
                                                                        size_t with_images) {
  auto stmt = prepare(
      "SELECT id, timestamp, compressed_image, window_title, app_name FROM screenshots WHERE "
      "sent_to_ai = 0 AND is_duplicate = 0 AND deleted_at IS NULL ORDER BY timestamp ASC LIMIT "
      "?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, limit);
  size_t rows = 0;
  return db::read_all<PendingScreenshot>(
      *stmt, [&rows, with_images](const db::Statement& row, PendingScreenshot& shot) -> Status {
        ZARNO_DB_READ(shot.id, row.int64_column(0));
        ZARNO_DB_READ(shot.timestamp, row.text_column(1));
        // An image column never asked for is never copied out of the file.
        if (rows++ < with_images) ZARNO_DB_READ(shot.compressed_image, row.blob_column(2));
        ZARNO_DB_READ(shot.window_title, row.text_column(3));
        ZARNO_DB_READ(shot.app_name, row.text_column(4));
        return {};
      });
}

Status Database::mark_screenshots_sent_to_ai(std::span<const int64_t> ids,
                                             std::string_view ai_context_id) {
  auto stmt = prepare("UPDATE screenshots SET sent_to_ai = 1, ai_context_id = ?1 WHERE id = ?2");
  if (!stmt) return std::move(stmt).take_error();
  return db::run_mark_loop(*statements_, ids.size(), [&](size_t i) {
    stmt->reset();
    stmt->bind_text(1, ai_context_id);
    stmt->bind_int64(2, ids[i]);
    return stmt->run();
  });
}

Result<int64_t> Database::delete_old_screenshots(int32_t days) {
  auto cutoff = db::retention_cutoff(clock_->now_utc(), days);
  if (!cutoff) return std::move(cutoff).take_error();
  auto stmt = prepare("DELETE FROM screenshots WHERE timestamp < ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, cutoff->millisecond_z_text());
  return run_changes(*stmt);
}

Result<int64_t> Database::soft_delete_screenshot(int64_t id) {
  auto stmt = prepare(
      "UPDATE screenshots SET deleted_at = CURRENT_TIMESTAMP WHERE id = ?1 AND deleted_at IS NULL");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, id);
  auto changed = run_changes(*stmt);
  if (changed && *changed > 0)
    console::out(fmt::format("🗑️  Soft-deleted screenshot ID: {}", id));
  return changed;
}

Result<int64_t> Database::delete_all_screenshots() {
  auto stmt = prepare("DELETE FROM screenshots");
  if (!stmt) return std::move(stmt).take_error();
  auto deleted = run_changes(*stmt);
  if (deleted) console::out(fmt::format("🗑️  Deleted {} screenshots from database", *deleted));
  return deleted;
}

Result<int32_t> Database::count_deleted_screenshots(std::string_view date) {
  const auto bounds = day_bounds(date);
  if (!bounds) return 0;
  auto stmt = prepare(
      "SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NOT NULL AND timestamp >= ?1 AND "
      "timestamp < ?2");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, bounds->first);
  stmt->bind_text(2, bounds->second);
  return db::count32(stmt->query_int64());
}

Result<ScreenshotStats> Database::get_screenshot_stats() {
  // The counts the database keeps per state (see screenshot_counts in the schema).
  const auto sum = [&](std::string_view where) {
    return db::count32(
        count(fmt::format("SELECT COALESCE(SUM(n), 0) FROM screenshot_counts WHERE {}", where)));
  };
  ScreenshotStats stats;
  ZARNO_DB_READ(stats.total, sum("deleted = 0"));
  ZARNO_DB_READ(stats.analyzed, sum("deleted = 0 AND sent = 1"));
  ZARNO_DB_READ(stats.pending, sum("deleted = 0 AND sent = 0 AND duplicate = 0"));
  ZARNO_DB_READ(stats.duplicates, sum("deleted = 0 AND duplicate = 1"));
  ZARNO_DB_READ(stats.deleted, sum("deleted = 1"));
  return stats;
}

}  // namespace zarno
