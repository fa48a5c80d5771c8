// The operations of Database on the table `settings`, and the database statistics.
#include <fmt/format.h>

#include "db/database.h"

namespace zarno {

Status Database::forget_if_written_elsewhere() {
  auto stmt = prepare("PRAGMA data_version");
  if (!stmt) return std::move(stmt).take_error();
  auto version = stmt->query_int64();
  if (!version) return std::move(version).take_error();
  if (*version != remembered_->data_version) {
    remembered_->forget();
    remembered_->data_version = *version;
  }
  return {};
}

Result<std::optional<std::string>> Database::remembered_setting(std::string_view key) {
  if (auto status = forget_if_written_elsewhere(); !status) return std::move(status).take_error();
  auto& remembered = remembered_->settings;
  if (auto known = remembered.find(std::string(key)); known != remembered.end()) return known->second;
  return get_setting(key);
}

Result<std::optional<std::string>> Database::get_setting(std::string_view key) {
  auto stmt = prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, key);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  std::optional<std::string> found;
  if (*row) {
    auto value = stmt->text_column(0);
    if (!value) return std::move(value).take_error();
    found = std::move(*value);
  }
  remembered_->settings.insert_or_assign(std::string(key), found);
  return found;
}

Status Database::set_settings(std::span<const std::pair<std::string, std::string>> rows,
                              const LockWaitNotice& on_wait) {
  sqlite3* raw = connection_.get();
  if (auto begun =
          execute_telling_wait(raw, "BEGIN IMMEDIATE", "to store the start-up settings", on_wait);
      !begun) {
    return begun;
  }
  for (const auto& [key, value] : rows) {
    if (auto stored = set_setting(key, value); !stored) {
      if (sqlite3_get_autocommit(raw) == 0) (void)statements_->execute("ROLLBACK");
      return stored;
    }
  }
  if (auto committed = statements_->execute("COMMIT"); !committed) {
    if (sqlite3_get_autocommit(raw) == 0) (void)statements_->execute("ROLLBACK");
    return committed;
  }
  return {};
}

Status Database::set_setting(std::string_view key, std::string_view value) {
  auto stmt = prepare(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO "
      "UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, key);
  stmt->bind_text(2, value);
  stmt->bind_text(3, now_text());
  if (auto stored = stmt->run(); !stored) return stored;
  remembered_->settings.insert_or_assign(std::string(key), std::string(value));
  return {};
}

Result<DbStats> Database::get_db_stats(RowViewer viewer) {
  DbStats stats;
  int64_t page_count = 0;
  int64_t page_size = 0;
  // The counts the database keeps (see activity_counts in the schema): rows of no one and the
  // viewer's.
  constexpr std::string_view kVisibleCounts =
      "FROM activity_counts WHERE (owner_key = '' OR owner_key = 'u' || ?1)";
  ZARNO_DB_READ(stats.total_activities,
                count(fmt::format("SELECT COALESCE(SUM(n), 0) {}", kVisibleCounts), viewer));
  ZARNO_DB_READ(stats.unsynced_activities,
                count(fmt::format("SELECT COALESCE(SUM(n), 0) {} AND synced = 0", kVisibleCounts),
                      viewer));
  ZARNO_DB_READ(page_count, count("PRAGMA page_count"));
  ZARNO_DB_READ(page_size, count("PRAGMA page_size"));
  stats.size_kb = page_count * page_size / 1024;
  return stats;
}

}  // namespace zarno
