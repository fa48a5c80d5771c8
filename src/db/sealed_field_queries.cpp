#include "db/database.h"
#include "db/transaction.h"

namespace zarno {

Result<std::vector<SealedField>> Database::get_sealed_fields(std::string_view kind) {
  auto stmt = prepare(
      "SELECT kind, row_id, field, digest, sealed FROM sealed_fields WHERE kind = ?1 "
      "ORDER BY row_id, field");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, kind);
  return db::read_all<SealedField>(*stmt, [](db::Statement& s, SealedField& f) -> Status {
    ZARNO_DB_READ(f.kind, s.text_column(0));
    ZARNO_DB_READ(f.row_id, s.text_column(1));
    ZARNO_DB_READ(f.field, s.text_column(2));
    ZARNO_DB_READ(f.digest, s.text_column(3));
    ZARNO_DB_READ(f.sealed, s.text_column(4));
    return {};
  });
}

Status Database::save_sealed_fields(std::span<const SealedField> fields) {
  auto stmt = prepare(
      "INSERT OR REPLACE INTO sealed_fields (kind, row_id, field, digest, sealed) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return std::move(stmt).take_error();
  return db::run_mark_loop(*statements_, fields.size(), [&](size_t i) {
    stmt->reset();
    stmt->bind_text(1, fields[i].kind);
    stmt->bind_text(2, fields[i].row_id);
    stmt->bind_text(3, fields[i].field);
    stmt->bind_text(4, fields[i].digest);
    stmt->bind_text(5, fields[i].sealed);
    return stmt->run();
  });
}

Status Database::drop_settled_sealed_fields() {
  return statements_->execute(
      "DELETE FROM sealed_fields WHERE "
      "(kind = 'activity' AND row_id NOT IN "
      "(SELECT CAST(id AS TEXT) FROM activities WHERE synced_to_cloud = 0)) OR "
      "(kind = 'ai_context' AND row_id NOT IN "
      "(SELECT id FROM ai_contexts WHERE synced_to_cloud = 0))");
}

}  // namespace zarno
