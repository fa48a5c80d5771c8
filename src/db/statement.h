// RAII owners of the SQLite connection and of one prepared statement, with strict column readers.
// Used only inside src/db: every other module reaches the database through `Database`.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zarno::db {

class StatementCache;

struct ConnectionCloser {
  void operator()(sqlite3* connection) const;
};
// Owns one connection; closing it finalises nothing, so every Statement must be gone by then.
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// One prepared statement of `connection`, finalised on destruction (or, when it came from a
// StatementCache, reset and handed back to it). Not thread-safe: it is used within one call of a
// Database operation under the caller's lock.
//
// bind_* calls record the first failure instead of returning it; step() then reports that
// failure, so a sequence of binds needs one check. Every bound value is copied by SQLite, so
// temporaries may be bound. Parameter and column indexes: bind_* counts from 1 (as ?1), the
// column readers from 0.
class Statement {
 public:
  // Fails with SQLite's own message when the text does not compile.
  static Result<Statement> prepare(sqlite3* connection, std::string_view sql);

  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  void bind_null(int index);
  void bind_int64(int index, int64_t value);
  void bind_bool(int index, bool value) { bind_int64(index, value ? 1 : 0); }
  void bind_double(int index, double value);
  void bind_text(int index, std::string_view value);
  void bind_blob(int index, std::span<const uint8_t> value);
  void bind_optional_text(int index, const std::optional<std::string>& value);
  void bind_optional_int64(int index, std::optional<int64_t> value);

  // Runs to the next row: true when a row is ready, false when the statement is done. A failed
  // bind or a failed step gives SQLite's message.
  Result<bool> step();
  // Runs a statement that returns no rows it cares about to its end.
  Status run();
  // The first column of the single row; "Query returned no rows" when there is none.
  Result<int64_t> query_int64();

  // Makes the statement ready to be bound and run again (bindings cleared).
  void reset();

  // Column readers for the current row. A stored value of another kind than the reader wants, or
  // an integer outside the wanted range, is an error naming the column index, its name and the
  // kind found.
  Result<int64_t> int64_column(int index) const;
  Result<int32_t> int32_column(int index) const;
  Result<uint64_t> uint64_column(int index) const;
  // Any non-zero integer is true; NULL and other kinds are errors.
  Result<bool> bool_column(int index) const;
  Result<std::string> text_column(int index) const;
  // NULL gives nothing; another kind than text is an error.
  Result<std::optional<std::string>> optional_text_column(int index) const;
  // NULL gives `fallback`; another kind than text is an error.
  Result<std::string> text_column_or(int index, std::string_view fallback) const;
  Result<std::optional<int32_t>> optional_int32_column(int index) const;
  // A REAL or an INTEGER as a double; NULL gives nothing; another kind is an error.
  Result<std::optional<double>> optional_number_column(int index) const;
  Result<std::vector<uint8_t>> blob_column(int index) const;
  int column_type(int index) const;

  sqlite3_stmt* handle() const { return stmt_.get(); }

 private:
  friend class StatementCache;
  struct Finalizer {
    // Where the statement goes back to instead of being finalised; null: finalised.
    StatementCache* home = nullptr;
    void operator()(sqlite3_stmt* stmt) const;
  };
  Statement(sqlite3* connection, sqlite3_stmt* stmt, StatementCache* home = nullptr)
      : connection_(connection), stmt_(stmt, Finalizer{home}) {}
  void note_bind(int rc);
  Error kind_error(int index, std::string_view wanted) const;
  // The text of a column known to hold text.
  std::string read_text(int index) const;

  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  std::optional<std::string> bind_error_;
};

// The prepared statements of one connection, kept for the next call with the same SQL text: a
// statement compiles once and is then only reset and bound again. A statement taken out is the
// caller's until it goes out of scope; it then comes back reset (no read or write left running)
// with its bindings cleared, so a taken statement behaves as a freshly prepared one. The same text
// asked for again while its statement is out gets a second one. At most `capacity` are kept; the
// least recently used goes first. Not thread-safe, like the connection it belongs to; it must
// outlive every statement it hands out, and must be cleared before the connection closes.
class StatementCache {
 public:
  static constexpr size_t kDefaultCapacity = 32;

  explicit StatementCache(sqlite3* connection, size_t capacity = kDefaultCapacity)
      : connection_(connection), capacity_(capacity) {}
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The kept statement of `sql`, or a new one; fails as Statement::prepare does.
  Result<Statement> prepare(std::string_view sql);
  // Runs one statement that takes no parameters to its end (BEGIN, COMMIT, ...).
  Status execute(std::string_view sql);
  // Finalises every kept statement; later calls prepare anew. After close(), every call fails
  // with "the database is closed" and statements handed back are finalised.
  void clear();
  void close() {
    clear();
    connection_ = nullptr;
  }
  size_t size() const {
    return static_cast<size_t>(
        std::count_if(kept_.begin(), kept_.end(), [](const Kept& k) { return !k.out; }));
  }
  sqlite3* connection() const { return connection_; }

 private:
  friend struct Statement::Finalizer;
  // A statement stays in its entry while it is out (`out`), so that handing it out and back
  // moves and allocates nothing.
  struct Kept {
    std::string sql;
    sqlite3_stmt* stmt;
    uint64_t last_use;
    bool out = false;
  };
  void give_back(sqlite3_stmt* stmt);

  sqlite3* connection_;
  size_t capacity_;
  uint64_t uses_ = 0;
  // Few enough that a scan beats a hash of the text.
  std::vector<Kept> kept_;
};

// Assigns the value of a Result expression to `target`, or returns its error from the enclosing
// function (which returns a Result or Status).
#define ZARNO_DB_READ(target, expr)                                     \
  do {                                                                  \
    auto zarno_db_read_ = (expr);                                       \
    if (!zarno_db_read_) return std::move(zarno_db_read_).take_error(); \
    target = std::move(*zarno_db_read_);                                \
  } while (false)

// Room reserved up front for a list query with `limit` (negative: none), so that a list of
// thousands of records is built without moving them: at most 16384 rows, untouched memory costs
// nothing.
inline size_t expected_rows(int64_t limit) {
  return limit < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(limit, 16384));
}

// Steps `stmt` to its end and fills one Record per row in place with `read_row` (a callable
// taking the statement and a default-constructed Record, returning Status), with room for
// `expected` rows reserved. The first failing step or row fails the whole read; the rows read
// before it are dropped.
template <typename Record, typename ReadRow>
Result<std::vector<Record>> read_all(Statement& stmt, ReadRow&& read_row, size_t expected = 0) {
  std::vector<Record> records;
  records.reserve(expected);
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::move(row).take_error();
    if (!*row) return records;
    if (auto status = read_row(stmt, records.emplace_back()); !status) {
      return std::move(status).take_error();
    }
  }
}

// Binds `value` as text, or NULL when it is absent.
inline void bind_text_or_null(Statement& stmt, int index, std::optional<std::string_view> value) {
  if (value) {
    stmt.bind_text(index, *value);
  } else {
    stmt.bind_null(index);
  }
}

// The WHERE condition of the rows a viewer may see and change: "(owner_user_id IS NULL OR
// owner_user_id = ?{param})", the parameter bound to the viewer's user id, or NULL for nobody's
// rows only (bind_text_or_null).
std::string visible_to(int param);

// A count read as a signed 64-bit integer, narrowed to the 32-bit counts some records hold; a
// count beyond that range is an error.
Result<int32_t> count32(Result<int64_t> count);

// Runs one statement that takes no parameters to its end; SQLite's message on failure.
Status execute(sqlite3* connection, std::string_view sql);

}  // namespace zarno::db
