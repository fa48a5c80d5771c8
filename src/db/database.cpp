#include "db/database.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "db/schema.h"

namespace zarno {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Creates a missing database file owner-only before SQLite opens it; SQLite gives its journal
// files the mode of the database file. Any failure is left for the open to report.
void create_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// Why SQLite opened `path` for reading only.
std::string read_only_reason(const std::filesystem::path& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    return "attempt to write a readonly database: the file system holding it is mounted read-only";
  }
  return "attempt to write a readonly database: this user cannot write the file";
}

// A write rolled back at once: SQLite creates the journal beside the file for it, which fails
// where the folder takes no new files (another user's folder, an immutable one), although the
// file itself opened read-write. Without it every later store would fail. A write lock held by
// another process leaves the question to the first store, so that the open never waits for it.
Status probe_write(sqlite3* connection, const std::filesystem::path& path) {
  sqlite3_busy_timeout(connection, 0);
  Status begun = db::execute(connection, "BEGIN IMMEDIATE");
  sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  if (!begun) {
    return (sqlite3_errcode(connection) & 0xff) == SQLITE_BUSY ? ok_status() : begun;
  }
  Status wrote = db::execute(connection, "CREATE TABLE zarno_write_probe (x)");
  const int code = sqlite3_extended_errcode(connection);
  (void)db::execute(connection, "ROLLBACK");
  if (wrote) return wrote;
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (code == SQLITE_READONLY_DIRECTORY ||
      ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Error{
        fmt::format("{}: this user cannot create files in the database's folder", wrote.error())};
  }
  return wrote;
}

}  // namespace

Status Database::execute_telling_wait(sqlite3* connection, std::string_view sql,
                                      std::string_view what, const LockWaitNotice& on_wait) {
  if (on_wait) {
    sqlite3_busy_timeout(connection, 0);
    Status first = db::execute(connection, sql);
    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
    if (first || (sqlite3_errcode(connection) & 0xff) != SQLITE_BUSY) return first;
    on_wait(what);
  }
  return db::execute(connection, sql);
}

Result<Database> Database::open(const std::filesystem::path& path, std::shared_ptr<Clock> clock,
                                const LockWaitNotice& on_wait) {
  create_private_file(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  db::Connection connection(raw);
  if (rc != SQLITE_OK) {
    return Error{raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
  }
  // SQLite falls back to reading a file it may not write (another user's file, a read-only
  // mount): every store would then fail, so the open does.
  if (sqlite3_db_readonly(raw, "main") == 1) return Error{read_only_reason(path)};
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  if (auto status = db::execute(raw, "PRAGMA foreign_keys = ON"); !status) {
    return std::move(status).take_error();
  }
  // Reading the schema is the first statement that needs the file unlocked.
  if (auto status = execute_telling_wait(raw, "PRAGMA schema_version", "to open it", on_wait);
      !status) {
    return std::move(status).take_error();
  }
  for (const db::SchemaStep& step : db::schema_steps()) {
    auto status = db::execute(raw, step.sql);
    if (status) continue;
    if (step.adds_column && status.error().starts_with("duplicate column name")) continue;
    return std::move(status).take_error();
  }
  if (auto status = probe_write(raw, path); !status) return std::move(status).take_error();
  return Database(std::move(connection), std::move(clock));
}

Database::Database(db::Connection connection, std::shared_ptr<Clock> clock)
    : connection_(std::move(connection)),
      statements_(std::make_unique<db::StatementCache>(connection_.get())),
      clock_(std::move(clock)),
      remembered_(std::make_unique<Remembered>()) {
  // A write undone with its transaction must not be answered from memory.
  sqlite3_rollback_hook(
      connection_.get(), [](void* remembered) { static_cast<Remembered*>(remembered)->forget(); },
      remembered_.get());
}

Result<db::Statement> Database::prepare(std::string_view sql) const {
  return statements_->prepare(sql);
}

Result<int64_t> Database::count(std::string_view sql) const {
  auto stmt = prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  return stmt->query_int64();
}

Result<int64_t> Database::count(std::string_view sql, RowViewer viewer) const {
  auto stmt = prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  db::bind_text_or_null(*stmt, 1, viewer);
  return stmt->query_int64();
}

Result<int64_t> Database::run_changes(db::Statement& stmt) const {
  if (auto status = stmt.run(); !status) return std::move(status).take_error();
  return static_cast<int64_t>(sqlite3_changes64(connection_.get()));
}

std::string Database::now_text() const { return to_rfc3339(clock_->now_utc()); }

Status create_data_folder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int error = errno;
    std::error_code ec;
    if (error == EEXIST && std::filesystem::is_directory(partial, ec)) continue;
    return Error{fmt::format("{}: {}", std::generic_category().message(error), partial.string())};
  }
  return {};
}

}  // namespace zarno
