#include "db/statement.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zarno::db {
namespace {

std::string_view kind_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a real number";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "NULL";
  }
}

}  // namespace

void ConnectionCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const {
  if (home != nullptr) {
    home->give_back(stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

Result<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
  if (connection == nullptr) return Error{"the database is closed"};
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Error{sqlite3_errmsg(connection)};
  }
  if (stmt == nullptr) return Error{"Statement is empty"};
  return Statement(connection, stmt);
}

void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite3_errmsg(connection_);
}

void Statement::bind_null(int index) { note_bind(sqlite3_bind_null(handle(), index)); }

void Statement::bind_int64(int index, int64_t value) {
  note_bind(sqlite3_bind_int64(handle(), index, value));
}

void Statement::bind_double(int index, double value) {
  note_bind(sqlite3_bind_double(handle(), index, value));
}

void Statement::bind_text(int index, std::string_view value) {
  // A non-null pointer even for an empty text, so '' is stored rather than NULL.
  note_bind(sqlite3_bind_text64(handle(), index, value.empty() ? "" : value.data(), value.size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind_blob(int index, std::span<const uint8_t> value) {
  if (value.empty()) {
    note_bind(sqlite3_bind_zeroblob(handle(), index, 0));
    return;
  }
  note_bind(sqlite3_bind_blob64(handle(), index, value.data(), value.size(), SQLITE_TRANSIENT));
}

void Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  if (value) {
    bind_text(index, *value);
  } else {
    bind_null(index);
  }
}

void Statement::bind_optional_int64(int index, std::optional<int64_t> value) {
  if (value) {
    bind_int64(index, *value);
  } else {
    bind_null(index);
  }
}

Result<bool> Statement::step() {
  if (bind_error_) return Error{*bind_error_};
  const int rc = sqlite3_step(handle());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{sqlite3_errmsg(connection_)};
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).take_error();
    if (!*row) return {};
  }
}

Result<int64_t> Statement::query_int64() {
  auto row = step();
  if (!row) return std::move(row).take_error();
  if (!*row) return Error{"Query returned no rows"};
  return int64_column(0);
}

void Statement::reset() {
  sqlite3_reset(handle());
  sqlite3_clear_bindings(handle());
  bind_error_.reset();
}

int Statement::column_type(int index) const { return sqlite3_column_type(handle(), index); }

Error Statement::kind_error(int index, std::string_view wanted) const {
  const char* name = sqlite3_column_name(handle(), index);
  return Error{fmt::format("Column {} ({}) holds {} where {} is needed", index, name ? name : "?",
                           kind_name(column_type(index)), wanted)};
}

Result<int64_t> Statement::int64_column(int index) const {
  if (column_type(index) != SQLITE_INTEGER) return kind_error(index, "an integer");
  return static_cast<int64_t>(sqlite3_column_int64(handle(), index));
}

Result<int32_t> Statement::int32_column(int index) const {
  auto value = int64_column(index);
  if (!value) return std::move(value).take_error();
  if (*value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    const char* name = sqlite3_column_name(handle(), index);
    return Error{fmt::format("Column {} ({}) holds {}, out of range for a 32-bit integer", index,
                             name ? name : "?", *value)};
  }
  return static_cast<int32_t>(*value);
}

Result<uint64_t> Statement::uint64_column(int index) const {
  auto value = int64_column(index);
  if (!value) return std::move(value).take_error();
  if (*value < 0) {
    const char* name = sqlite3_column_name(handle(), index);
    return Error{fmt::format("Column {} ({}) holds {}, out of range for an unsigned integer", index,
                             name ? name : "?", *value)};
  }
  return static_cast<uint64_t>(*value);
}

Result<bool> Statement::bool_column(int index) const {
  auto value = int64_column(index);
  if (!value) return std::move(value).take_error();
  return *value != 0;
}

Result<std::string> Statement::text_column(int index) const {
  if (column_type(index) != SQLITE_TEXT) return kind_error(index, "text");
  return read_text(index);
}

std::string Statement::read_text(int index) const {
  const auto* text = sqlite3_column_text(handle(), index);
  const int size = sqlite3_column_bytes(handle(), index);
  if (text == nullptr || size <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

Result<std::optional<std::string>> Statement::optional_text_column(int index) const {
  const int type = column_type(index);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return kind_error(index, "text");
  return std::optional<std::string>(read_text(index));
}

Result<std::string> Statement::text_column_or(int index, std::string_view fallback) const {
  if (column_type(index) == SQLITE_NULL) return std::string(fallback);
  return text_column(index);
}

Result<std::optional<int32_t>> Statement::optional_int32_column(int index) const {
  if (column_type(index) == SQLITE_NULL) return std::optional<int32_t>();
  auto value = int32_column(index);
  if (!value) return std::move(value).take_error();
  return std::optional<int32_t>(*value);
}

Result<std::optional<double>> Statement::optional_number_column(int index) const {
  switch (column_type(index)) {
    case SQLITE_NULL:
      return std::optional<double>();
    case SQLITE_FLOAT:
      return std::optional<double>(sqlite3_column_double(handle(), index));
    case SQLITE_INTEGER:
      return std::optional<double>(static_cast<double>(sqlite3_column_int64(handle(), index)));
    default:
      return kind_error(index, "a number");
  }
}

Result<std::vector<uint8_t>> Statement::blob_column(int index) const {
  if (column_type(index) != SQLITE_BLOB) return kind_error(index, "a blob");
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(handle(), index));
  const int size = sqlite3_column_bytes(handle(), index);
  if (data == nullptr || size <= 0) return std::vector<uint8_t>();
  return std::vector<uint8_t>(data, data + size);
}

Result<Statement> StatementCache::prepare(std::string_view sql) {
  for (Kept& k : kept_) {
    if (k.out || k.sql.size() != sql.size() || k.sql != sql) continue;
    k.out = true;
    k.last_use = ++uses_;
    return Statement(connection_, k.stmt, this);
  }
  auto fresh = Statement::prepare(connection_, sql);
  if (!fresh) return fresh;
  // Only a statement whose text is all of `sql` can be found again by it.
  const char* text = sqlite3_sql(fresh->handle());
  if (text != nullptr && std::string_view(text) == sql) fresh->stmt_.get_deleter().home = this;
  return fresh;
}

Status StatementCache::execute(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  return stmt->run();
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
  // The reset ends the statement's read or write; an error it repeats was reported by step().
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (Kept& k : kept_) {
    if (k.stmt != stmt) continue;
    k.out = false;
    return;
  }
  // A statement prepared fresh (or one out while the cache was cleared).
  const std::string_view sql = sqlite3_sql(stmt);
  const bool already =
      std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.sql == sql; });
  if (connection_ == nullptr || capacity_ == 0 || already) {
    sqlite3_finalize(stmt);
    return;
  }
  if (kept_.size() >= capacity_) {
    // The least recently used of those not out; with all of them out, this one is not kept.
    auto oldest = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (!it->out && (oldest == kept_.end() || it->last_use < oldest->last_use)) oldest = it;
    }
    if (oldest == kept_.end()) {
      sqlite3_finalize(stmt);
      return;
    }
    sqlite3_finalize(oldest->stmt);
    kept_.erase(oldest);
  }
  kept_.push_back(Kept{std::string(sql), stmt, ++uses_});
}

void StatementCache::clear() {
  // Those out are finalised when they come back (or kept anew, while the connection is open).
  for (const Kept& k : kept_) {
    if (!k.out) sqlite3_finalize(k.stmt);
  }
  kept_.clear();
}

Result<int32_t> count32(Result<int64_t> count) {
  if (!count) return std::move(count).take_error();
  if (*count < 0 || *count > std::numeric_limits<int32_t>::max()) {
    return Error{fmt::format("Count {} is out of range for a 32-bit integer", *count)};
  }
  return static_cast<int32_t>(*count);
}

Status execute(sqlite3* connection, std::string_view sql) {
  auto stmt = Statement::prepare(connection, sql);
  if (!stmt) return std::move(stmt).take_error();
  return stmt->run();
}

std::string visible_to(int param) {
  return fmt::format("(owner_user_id IS NULL OR owner_user_id = ?{})", param);
}

}  // namespace zarno::db
