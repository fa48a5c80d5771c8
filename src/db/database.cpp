#include "db/database.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "db/schema.h"
#include "db/write_ahead_log.h"
#include "util/file_access.h"

namespace zarno {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Why SQLite opened `path` for reading only.
std::string read_only_reason(const std::filesystem::path& path) {
  if (on_read_only_mount(path)) {
    return "attempt to write a readonly database: the file system holding it is mounted read-only";
  }
  return "attempt to write a readonly database: this user cannot write the file";
}

constexpr const char* kFolderRefusesFiles =
    "attempt to write a readonly database: this user cannot create files in the database's folder";

// Whether this user may create files in the folder holding `path`.
bool folder_takes_files(const std::filesystem::path& path) {
  return may_create_files_in(path.has_parent_path() ? path.parent_path()
                                                    : std::filesystem::path("."));
}

// The first read of a WAL file opens its log and index (-wal, -shm) beside it, creating them
// when missing; SQLite says only "unable to open database file" when it cannot, so the reason is
// added.
Error first_read_error(Error error, const std::filesystem::path& path) {
  if (error.message.find("unable to open") == std::string::npos &&
      error.message.find("readonly") == std::string::npos)
    return error;
  // A log and index another user's run left (a run as root that ended by a kill).
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::filesystem::path companion = path.string() + suffix;
    std::error_code ec;
    if (std::filesystem::exists(companion, ec) && !ReadFile::open(companion)) {
      return Error{fmt::format("{}: this user cannot open {}", error.message,
                               companion.filename().string())};
    }
  }
  if (!folder_takes_files(path)) return Error{kFolderRefusesFiles};
  return error;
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
  if (code == SQLITE_READONLY_DIRECTORY || !folder_takes_files(path))
    return Error{kFolderRefusesFiles};
  return wrote;
}

// Big-endian unsigned integers of the file formats.
uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// The header of the database file at `path` (100 bytes), or nothing when it has none.
std::optional<std::array<unsigned char, 100>> database_header(const std::filesystem::path& path) {
  const auto file = ReadFile::open(path);
  if (!file) return std::nullopt;
  std::array<unsigned char, 100> header{};
  if (!file->read_at(0, header.data(), header.size())) return std::nullopt;
  return header;
}

// SQLite rolls a hot rollback journal (`path`-journal, left by a write that never finished) into
// the file at the first read. Another file's journal (one left beside a database restored from a
// backup after a crash) would write that file's pages into this one, so it is refused here,
// before SQLite touches either file. The journal holds page 1 as it was before the unfinished
// write: for this file's own journal, the file's change counter is that page's or one more (the
// write reached page 1). A journal without page 1 or of another page size cannot be told apart
// by that and is left to SQLite unless the page sizes differ.
Status check_hot_journal(const std::filesystem::path& path) {
  const std::filesystem::path journal_path = path.string() + "-journal";
  const auto journal = ReadFile::open(journal_path);
  if (!journal) return ok_status();
  const std::optional<FileFacts> facts = journal->facts();
  if (!facts || facts->size < 28) return ok_status();
  const uint64_t size = facts->size;
  unsigned char head[28];
  // A zeroed or foreign header is no hot journal: SQLite ignores it.
  if (!journal->read_at(0, head, sizeof head) ||
      std::memcmp(head, kJournalMagic, sizeof kJournalMagic) != 0)
    return ok_status();
  const auto db_header = database_header(path);
  if (!db_header) return ok_status();  // an empty or short file: nothing to roll into
  const uint32_t sector = be32(head + 20);
  const uint32_t page_size = be32(head + 24);
  uint32_t db_page_size = (uint32_t{(*db_header)[16]} << 8) | (*db_header)[17];
  if (db_page_size == 1) db_page_size = 65536;
  const auto refused = [&](std::string_view why) {
    return Error{fmt::format(
        "the database file is damaged: {} is a journal of another database file ({}); both "
        "files are left as they are (move {} elsewhere to open the database without it)",
        journal_path.filename().string(), why, journal_path.string())};
  };
  if (sector < 512 || sector > 65536 || page_size < 512 || page_size > 65536) return ok_status();
  if (page_size != db_page_size) return refused("its page size differs");

  const uint32_t db_counter = be32(db_header->data() + 24);
  std::vector<unsigned char> page(page_size);
  uint64_t segment = 0;
  while (segment + 28 <= size) {
    unsigned char seg_head[28];
    if (!journal->read_at(segment, seg_head, sizeof seg_head) ||
        std::memcmp(seg_head, kJournalMagic, sizeof kJournalMagic) != 0)
      break;
    const uint64_t record = uint64_t{page_size} + 8;
    uint64_t records = be32(seg_head + 8);
    const uint64_t first = segment + sector;
    if (records == 0xffffffffu) records = size > first ? (size - first) / record : 0;
    for (uint64_t i = 0; i < records; ++i) {
      const uint64_t at = first + i * record;
      unsigned char number[4];
      if (at + record > size || !journal->read_at(at, number, 4)) return ok_status();
      if (be32(number) != 1) continue;
      if (!journal->read_at(at + 4, page.data(), 100)) return ok_status();
      const uint32_t journal_counter = be32(page.data() + 24);
      if (db_counter == journal_counter || db_counter == journal_counter + 1) return ok_status();
      return refused("its change counter does not lead to the file's");
    }
    const uint64_t end = first + records * record;
    segment = (end + sector - 1) / sector * sector;
  }
  return ok_status();
}

// Every page of the file read and its structure checked (PRAGMA quick_check: b-tree pages,
// record formats, free list; no index-against-table comparison), stopping at the first fault.
Status check_pages(sqlite3* connection) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection, "PRAGMA quick_check(1)", -1, &raw, nullptr) != SQLITE_OK) {
    return Error{fmt::format("the database file is damaged: {}", sqlite3_errmsg(connection))};
  }
  std::string first;
  const int rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW && sqlite3_column_text(raw, 0) != nullptr)
    first = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  const std::string error = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : sqlite3_errmsg(connection);
  sqlite3_finalize(raw);
  if (!error.empty()) return Error{fmt::format("the database file is damaged: {}", error)};
  if (first != "ok") return Error{fmt::format("the database file is damaged: {}", first)};
  return ok_status();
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
  if (auto journal = check_hot_journal(path); !journal) return std::move(journal).take_error();
  if (auto log = db::check_write_ahead_log(path); !log) return std::move(log).take_error();
  create_private_file_if_missing(path);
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
    return first_read_error(std::move(status).take_error(), path);
  }
  // Nothing is written into a damaged file: a store there would spread the damage.
  if (auto checked = check_pages(raw); !checked) return std::move(checked).take_error();
  for (const db::SchemaStep& step : db::schema_steps()) {
    if (!step.only_when.empty()) {
      auto due = db::Statement::prepare(raw, step.only_when);
      if (!due) return std::move(due).take_error();
      auto work = due->query_int64();
      if (!work) return std::move(work).take_error();
      if (*work == 0) continue;
    }
    auto status = db::execute(raw, step.sql);
    if (status) continue;
    if (step.adds_column && status.error().starts_with("duplicate column name")) continue;
    return std::move(status).take_error();
  }
  if (auto status = probe_write(raw, path); !status) return std::move(status).take_error();
  // A hot journal of a rollback-mode file has been rolled back by now: the file becomes WAL.
  auto log = db::LogKeeper::start(raw, kBusyTimeoutMs);
  if (!log) return std::move(log).take_error();
  return Database(std::move(*log), std::move(connection), std::move(clock));
}

Database::Database(std::unique_ptr<db::LogKeeper> log, db::Connection connection,
                   std::shared_ptr<Clock> clock)
    : log_(std::move(log)),
      connection_(std::move(connection)),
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

}  // namespace zarno
